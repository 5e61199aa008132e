#include <string>

#include "shell/result_writer.h"

namespace varn::shell {

namespace {

void appendField(std::string& line, const std::optional<std::string>& field) {
  if (!field) return;
  if (!field->empty() && field->find_first_of(",\"\r\n") == std::string::npos) {
    line += *field;
    return;
  }
  line += '"';
  for (char c : *field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

class CsvWriter final : public ResultWriter {
 public:
  CsvWriter(std::FILE* out, std::FILE* notes, bool header)
      : out_(out), notes_(notes), header_(header) {}

  void begin(const std::vector<sql::ColumnType>& columns) override {
    if (!header_) return;
    Cells names;
    for (const sql::ColumnType& column : columns) names.emplace_back(column.name);
    row(std::move(names));
  }

  void row(Cells cells) override {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ',';
      appendField(line, cells[i]);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out_);
  }

  void end(std::int64_t) override {}

  void note(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), notes_);
    std::fputc('\n', notes_);
  }

 private:
  std::FILE* out_;
  std::FILE* notes_;
  bool header_;
};

}  // namespace

std::unique_ptr<ResultWriter> csvWriter(std::FILE* out, std::FILE* notes, bool header) {
  return std::make_unique<CsvWriter>(out, notes, header);
}

}  // namespace varn::shell
