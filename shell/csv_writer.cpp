/*
 * Writes a result as comma-separated rows on one stream and sends notes to another, so remarks
 * stay out of the data when the two differ. The column names and the rows share one quoting path,
 * and neither stream is closed here.
 */
#include <string>

#include "shell/result_writer.h"

namespace varn::shell {

// Quotes when asked to, or when the field holds a quote, a line break or the delimiter; an inner
// quote is doubled, so a"b becomes "a""b".
void appendCsvField(std::string& line, std::string_view field, char delimiter, bool quote) {
  if (!quote && field.find_first_of(std::string("\"\r\n") + delimiter) == std::string::npos) {
    line += field;
    return;
  }
  line += '"';
  for (char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

namespace {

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

  // NULL, empty text and a,b give the line ,"","a,b".
  void row(Cells cells) override {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ',';
      // NULL is an empty field; the empty text is quoted to stay apart from it.
      if (cells[i]) appendCsvField(line, *cells[i], ',', cells[i]->empty());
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
