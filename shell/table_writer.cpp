/*
 * Prints query results as an aligned text table. begin() resets the state and measures the
 * headers, row() buffers cells and widens the columns, and end() writes what remains and the row
 * count. Rows go out in groups, so that a long result is not held whole, yet the widths of a group
 * are known before its first line is printed. Within one result the widths carry over to later
 * groups and only grow, so later rows can be wider than the header already printed.
 */
#include <algorithm>
#include <array>

#include "shell/result_writer.h"
#include "shell/terminal_text.h"

namespace varn::shell {

namespace {

constexpr std::size_t kGroupRows = 1000;
constexpr std::string_view kNullText = "<null>";

bool isNumeric(const std::string& typeName) {
  static constexpr std::array<std::string_view, 14> kNumeric = {
      "TINYINT", "BYTE",    "SMALLINT", "INT",  "INTEGER", "BIGINT", "DECIMAL",
      "DEC",     "NUMERIC", "NUMBER",   "REAL", "FLOAT",   "DOUBLE", "DOUBLE PRECISION"};
  return std::find(kNumeric.begin(), kNumeric.end(), typeName) != kNumeric.end();
}

struct Shown {
  std::string text;
  std::size_t width = 0;
};

// Measures the escaped text, since that is what gets printed: a tab in a value becomes the two
// characters \t and counts as two columns.
Shown shown(std::string text) {
  Shown s{printable(text)};
  s.width = displayWidth(s.text);
  return s;
}

class TableWriter final : public ResultWriter {
 public:
  explicit TableWriter(std::FILE* out) : out_(out) {}

  void begin(const std::vector<sql::ColumnType>& columns) override {
    headers_.clear();
    rightAligned_.clear();
    widths_.clear();
    group_.clear();
    headerWritten_ = false;
    for (const sql::ColumnType& column : columns) {
      headers_.push_back(shown(column.name));
      rightAligned_.push_back(isNumeric(column.databaseTypeName));
      widths_.push_back(headers_.back().width);
    }
  }

  void row(Cells cells) override {
    std::vector<Shown> line;
    line.reserve(cells.size());
    // Cells beyond the columns that begin() was given are dropped, as they have no width or
    // alignment.
    for (std::size_t i = 0; i < cells.size() && i < widths_.size(); ++i) {
      // The 6 is the width of kNullText and must change with it.
      line.push_back(cells[i] ? shown(std::move(*cells[i])) : Shown{std::string(kNullText), 6});
      widths_[i] = std::max(widths_[i], line.back().width);
    }
    group_.push_back(std::move(line));
    if (group_.size() == kGroupRows) writeGroup();
  }

  void end(std::int64_t rows) override {
    // Also prints the header of a result without rows, since no group has been written by then.
    writeGroup();
    const std::string footer =
        rows == 1 ? "(1 row)\n\n" : "(" + std::to_string(rows) + " rows)\n\n";
    write(footer);
  }

  void note(std::string_view text) override {
    write(text);
    write("\n");
  }

 private:
  void write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

  void writeLine(const std::vector<Shown>& cells, bool header) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // The subtraction cannot wrap: begin() or row() has already taken this cell into widths_.
      const std::string padding(widths_[i] - cells[i].width, ' ');
      line += i == 0 ? " " : " | ";
      if (rightAligned_[i] && !header) {
        line += padding + cells[i].text;
      } else {
        line += cells[i].text + padding;
      }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    write(line + "\n");
  }

  void writeGroup() {
    if (!headerWritten_) {
      writeLine(headers_, true);
      std::string rule;
      for (std::size_t i = 0; i < widths_.size(); ++i) {
        // The 2 covers the blanks around a cell: widths 2 and 3 give "----+-----", with the '+'
        // under the '|'.
        rule += (i == 0 ? "" : "+") + std::string(widths_[i] + 2, '-');
      }
      write(rule + "\n");
      headerWritten_ = true;
    }
    for (const std::vector<Shown>& cells : group_) writeLine(cells, false);
    group_.clear();
  }

  std::FILE* out_;
  std::vector<Shown> headers_;
  std::vector<bool> rightAligned_;
  std::vector<std::size_t> widths_;
  std::vector<std::vector<Shown>> group_;
  bool headerWritten_ = false;
};

}  // namespace

std::unique_ptr<ResultWriter> tableWriter(std::FILE* out) {
  return std::make_unique<TableWriter>(out);
}

}  // namespace varn::shell
