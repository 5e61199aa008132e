// The writers for programs and documents: unaligned fields, HTML and Markdown tables.
#include <string>

#include "shell/result_writer.h"

namespace varn::shell {

namespace {

// The parts every one of these writers shares: the column names, the output, notes as lines.
class LineWriter : public ResultWriter {
 public:
  LineWriter(std::FILE* out, const PrintSettings& settings) : out_(out), settings_(settings) {}

  // Names are kept unescaped, so each writer applies its own escaping. started() runs last because
  // it may print the names.
  void begin(const std::vector<sql::ColumnType>& columns) override {
    names_.clear();
    for (const sql::ColumnType& column : columns) names_.push_back(column.name);
    records_ = 0;
    started();
  }

  void note(std::string_view text) override {
    write(text);
    write("\n");
  }

 protected:
  // Writes whatever precedes the first row; begin() calls it with names_ filled and records_ at
  // zero.
  virtual void started() = 0;
  void write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }
  // Without a null text, NULL comes out as an empty field, the same as an empty string; the
  // aligned table shows "<null>" instead.
  std::string cellOr(const std::optional<std::string>& cell) const {
    return cell ? *cell : settings_.nullText.value_or("");
  }
  // Expanded::Auto counts as off here: these writers print each row as it comes and measure no
  // widths to compare with a terminal.
  bool expanded() const { return settings_.expanded == Expanded::On; }

  std::FILE* out_;
  PrintSettings settings_;
  std::vector<std::string> names_;
  std::int64_t records_ = 0;
};

// With "|" as separator, columns a and b and one row 1, 2 give the lines "a|b", "1|2" and "(1
// row)". Expanded, the row gives "a|1" and "b|2", with no heading and no count.
class UnalignedWriter final : public LineWriter {
 public:
  using LineWriter::LineWriter;

  void started() override {
    if (expanded() || settings_.tuplesOnly) return;
    std::string line;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      line += (i == 0 ? "" : settings_.fieldSeparator) + names_[i];
    }
    write(line + "\n");
  }

  void row(Cells cells) override {
    std::string text;
    if (expanded()) {
      // The blank line goes before each record but the first, so none trails the last one.
      if (records_ > 0) text += "\n";
      for (std::size_t i = 0; i < cells.size() && i < names_.size(); ++i) {
        text += names_[i] + settings_.fieldSeparator + cellOr(cells[i]) + "\n";
      }
    } else {
      for (std::size_t i = 0; i < cells.size(); ++i) {
        text += (i == 0 ? "" : settings_.fieldSeparator) + cellOr(cells[i]);
      }
      text += "\n";
    }
    ++records_;
    write(text);
  }

  // The count is the caller's `rows`, not records_, which only places the blank lines between
  // expanded records.
  void end(std::int64_t rows) override {
    if (!settings_.tuplesOnly && !expanded()) write(rowCountText(rows) + "\n");
  }
};

// Goes over the source once, so the '&' of an entity it has just written is not escaped again:
// "a<b" becomes "a&lt;b". A line feed becomes a <br /> tag and stays as a line break in the
// source.
std::string htmlEscaped(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\n':
        escaped += "<br />\n";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The table element is opened in started() and closed in end(), so the markup is complete only
// after end(), even for a result without rows.
class HtmlWriter final : public LineWriter {
 public:
  using LineWriter::LineWriter;

  void started() override {
    write("<table border=\"1\">\n");
    if (expanded() || settings_.tuplesOnly) return;
    std::string header = "  <tr>\n";
    for (const std::string& name : names_) {
      header += "    <th align=\"center\">" + htmlEscaped(name) + "</th>\n";
    }
    write(header + "  </tr>\n");
  }

  void row(Cells cells) override {
    std::string text;
    // Counted before use, so that the first title reads "Record 1".
    ++records_;
    if (expanded()) {
      if (!settings_.tuplesOnly) {
        text += "  <tr><td colspan=\"2\" align=\"center\">Record " + std::to_string(records_) +
                "</td></tr>\n";
      }
      // Each cell is paired with its column's name, so the loop also stops at the end of names_;
      // the plain form below needs no names and writes every cell.
      for (std::size_t i = 0; i < cells.size() && i < names_.size(); ++i) {
        text += "  <tr>\n    <th>" + htmlEscaped(names_[i]) + "</th>\n    <td align=\"left\">" +
                htmlEscaped(cellOr(cells[i])) + "</td>\n  </tr>\n";
      }
    } else {
      text = "  <tr>\n";
      for (const std::optional<std::string>& cell : cells) {
        text += "    <td align=\"left\">" + htmlEscaped(cellOr(cell)) + "</td>\n";
      }
      text += "  </tr>\n";
    }
    write(text);
  }

  void end(std::int64_t rows) override {
    write("</table>\n");
    if (!settings_.tuplesOnly) write("<p>" + rowCountText(rows) + "<br />\n</p>\n");
  }
};

// A bare '|' would end the cell and a line feed would end the row, hence the backslash and the
// <br> tag: "a|b" becomes "a\|b". Dropping '\r' makes "\r\n" a single <br>.
std::string markdownEscaped(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '|' || c == '\\') escaped += '\\';
    if (c == '\n') {
      escaped += "<br>";
    } else if (c != '\r') {
      escaped += c;
    }
  }
  return escaped;
}

class MarkdownWriter final : public LineWriter {
 public:
  using LineWriter::LineWriter;

  // An expanded result is one table of two columns for all records, so its heading is fixed and
  // the column names go into the rows. Otherwise columns id and name give "| id | name |" above "|
  // --- | --- |".
  void started() override {
    if (expanded()) {
      write(settings_.tuplesOnly ? "| | |\n| --- | --- |\n"
                                 : "| Column | Value |\n| --- | --- |\n");
      return;
    }
    std::string header = "|", rule = "|";
    for (const std::string& name : names_) {
      header += " " + markdownEscaped(name) + " |";
      rule += " --- |";
    }
    write(settings_.tuplesOnly ? rule + "\n" : header + "\n" + rule + "\n");
  }

  void row(Cells cells) override {
    std::string text;
    if (expanded()) {
      for (std::size_t i = 0; i < cells.size() && i < names_.size(); ++i) {
        text +=
            "| " + markdownEscaped(names_[i]) + " | " + markdownEscaped(cellOr(cells[i])) + " |\n";
      }
    } else {
      text = "|";
      for (const std::optional<std::string>& cell : cells) {
        text += " " + markdownEscaped(cellOr(cell)) + " |";
      }
      text += "\n";
    }
    write(text);
  }

  void end(std::int64_t rows) override {
    // The blank line ends the table; without it Markdown would take the count for another row.
    if (!settings_.tuplesOnly) write("\n" + rowCountText(rows) + "\n");
    write("\n");
  }
};

}  // namespace

std::unique_ptr<ResultWriter> unalignedWriter(std::FILE* out, const PrintSettings& settings) {
  return std::make_unique<UnalignedWriter>(out, settings);
}

std::unique_ptr<ResultWriter> htmlWriter(std::FILE* out, const PrintSettings& settings) {
  return std::make_unique<HtmlWriter>(out, settings);
}

std::unique_ptr<ResultWriter> markdownWriter(std::FILE* out, const PrintSettings& settings) {
  return std::make_unique<MarkdownWriter>(out, settings);
}

// `notes` is used only for CSV and `terminalWidth` only for the aligned table.
std::unique_ptr<ResultWriter> resultWriter(const PrintSettings& settings, std::FILE* out,
                                           std::FILE* notes, std::size_t terminalWidth) {
  switch (settings.format) {
    case OutputFormat::Unaligned:
      return unalignedWriter(out, settings);
    case OutputFormat::Csv:
      // CSV gets just the choice of a heading from the settings; the null text, the separator and
      // the expanded mode are not passed on.
      return csvWriter(out, notes, !settings.tuplesOnly);
    case OutputFormat::Html:
      return htmlWriter(out, settings);
    case OutputFormat::Markdown:
      return markdownWriter(out, settings);
    case OutputFormat::Aligned:
      // Leaves the switch for the aligned table below, which is also the result for a value that
      // no case names.
      break;
  }
  return tableWriter(out, settings, terminalWidth);
}

}  // namespace varn::shell
