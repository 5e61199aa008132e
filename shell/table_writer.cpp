/*
 * Prints a query result as an aligned table or, when expanded, as a block of "name | value" lines
 * for each record. begin() clears the state of the result before, row() measures and buffers
 * cells, and writeGroup() prints the buffer when it is full and once more from end(). The heading
 * waits for the first flush, because column widths and the automatic choice of layout depend on
 * the rows buffered by then.
 */
#include <algorithm>
#include <array>

#include "shell/result_writer.h"
#include "shell/terminal_text.h"

namespace varn::shell {

namespace {

// Bounds the rows held in memory, and is also the number of rows measured before the heading is
// printed.
constexpr std::size_t kGroupRows = 1000;

// The match is exact: a name in lower case or with a precision, such as "DECIMAL(10,2)", is not
// found and its column is left-aligned.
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

// Measures the escaped text, since that is what gets printed: a tab becomes the two characters
// "\t" and takes two columns.
Shown shown(std::string text) {
  Shown s{printable(text)};
  s.width = displayWidth(s.text);
  return s;
}

class TableWriter final : public ResultWriter {
 public:
  TableWriter(std::FILE* out, const PrintSettings& settings, std::size_t terminalWidth)
      : out_(out), settings_(settings), terminalWidth_(terminalWidth) {}

  void begin(const std::vector<sql::ColumnType>& columns) override {
    headers_.clear();
    rightAligned_.clear();
    widths_.clear();
    group_.clear();
    headerWritten_ = false;
    expanded_ = settings_.expanded == Expanded::On;
    records_ = 0;
    for (const sql::ColumnType& column : columns) {
      headers_.push_back(shown(column.name));
      rightAligned_.push_back(isNumeric(column.databaseTypeName));
      widths_.push_back(settings_.tuplesOnly ? 0 : headers_.back().width);
    }
  }

  void row(Cells cells) override {
    std::vector<Shown> line;
    line.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size() && i < widths_.size(); ++i) {
      line.push_back(cells[i] ? shown(std::move(*cells[i]))
                              : shown(settings_.nullText.value_or("<null>")));
      // Widths only grow and carry over between groups: a wider value in row 1001 widens the lines
      // from its group on, not the heading already printed.
      widths_[i] = std::max(widths_[i], line.back().width);
    }
    group_.push_back(std::move(line));
    if (group_.size() == kGroupRows) writeGroup();
  }

  void end(std::int64_t rows) override {
    // Must come first: with fewer than 1000 rows, Expanded::Auto is settled only here. An empty
    // result gets its heading here too.
    writeGroup();
    if (settings_.tuplesOnly) {
      if (!expanded_) write("\n");
      return;
    }
    // An expanded result's blocks count themselves; an empty one says so.
    if (!expanded_ || rows == 0) write(rowCountText(rows) + "\n");
    write("\n");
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
      const std::string padding(widths_[i] - std::min(widths_[i], cells[i].width), ' ');
      line += i == 0 ? " " : " | ";
      if (rightAligned_[i] && !header) {
        line += padding + cells[i].text;
      } else {
        line += cells[i].text + padding;
      }
    }
    // On a line of blanks only, npos + 1 wraps to 0 and the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    write(line + "\n");
  }

  std::size_t tableWidth() const {
    std::size_t width = 0;
    for (std::size_t w : widths_) width += w + 3;
    return width;
  }

  void writeRecords() {
    std::size_t nameWidth = 0, valueWidth = 0;
    for (const Shown& h : headers_) nameWidth = std::max(nameWidth, h.width);
    for (const std::vector<Shown>& cells : group_) {
      for (const Shown& c : cells) valueWidth = std::max(valueWidth, c.width);
    }
    for (const std::vector<Shown>& cells : group_) {
      ++records_;
      if (settings_.tuplesOnly) {
        if (records_ > 1) write("\n");
      } else {
        std::string title = "-[ RECORD " + std::to_string(records_) + " ]";
        const std::size_t full = nameWidth + 3 + valueWidth;
        // Names 4 wide and values 20 wide give 27 columns; "-[ RECORD 1 ]" takes 13, so 14 dashes
        // follow. A title that is already as long gets one dash.
        title += std::string(full > title.size() ? full - title.size() : 1, '-');
        write(title + "\n");
      }
      for (std::size_t i = 0; i < cells.size(); ++i) {
        std::string line = headers_[i].text + std::string(nameWidth - headers_[i].width, ' ');
        line += " | " + cells[i].text;
        line.erase(line.find_last_not_of(' ') + 1);
        write(line + "\n");
      }
    }
  }

  void writeGroup() {
    if (!headerWritten_ && settings_.expanded == Expanded::Auto && terminalWidth_ > 0) {
      // Chosen once, before anything is printed, so that later groups keep the layout. A terminal
      // width of 0 leaves the table aligned.
      expanded_ = tableWidth() > terminalWidth_;
    }
    if (expanded_) {
      writeRecords();
      headerWritten_ = true;
      group_.clear();
      return;
    }
    if (!headerWritten_ && !settings_.tuplesOnly) {
      writeLine(headers_, true);
      std::string rule;
      for (std::size_t i = 0; i < widths_.size(); ++i) {
        // The two extra dashes cover the blanks around a cell, which puts each '+' under a '|':
        // widths 2 and 5 give "----+-------".
        rule += (i == 0 ? "" : "+") + std::string(widths_[i] + 2, '-');
      }
      write(rule + "\n");
    }
    headerWritten_ = true;
    for (const std::vector<Shown>& cells : group_) writeLine(cells, false);
    group_.clear();
  }

  std::FILE* out_;
  PrintSettings settings_;
  std::size_t terminalWidth_;
  std::vector<Shown> headers_;
  std::vector<bool> rightAligned_;
  std::vector<std::size_t> widths_;
  std::vector<std::vector<Shown>> group_;
  bool headerWritten_ = false;
  bool expanded_ = false;
  std::int64_t records_ = 0;
};

}  // namespace

std::unique_ptr<ResultWriter> tableWriter(std::FILE* out, const PrintSettings& settings,
                                          std::size_t terminalWidth) {
  return std::make_unique<TableWriter>(out, settings, terminalWidth);
}

std::string rowCountText(std::int64_t rows) {
  return rows == 1 ? "(1 row)" : "(" + std::to_string(rows) + " rows)";
}

}  // namespace varn::shell
