// Where the shell's results go: an aligned table for people, or unaligned text, CSV, HTML or
// Markdown for programs and documents, as \pset sets them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/options.h"
#include "varn/sql/driver.h"

namespace varn::shell {

// One cell per column; nothing for NULL.
using Cells = std::vector<std::optional<std::string>>;

class ResultWriter {
 public:
  virtual ~ResultWriter() = default;
  virtual void begin(const std::vector<sql::ColumnType>& columns) = 0;
  virtual void row(Cells cells) = 0;
  // The result ended after `rows` rows.
  virtual void end(std::int64_t rows) = 0;
  // What a statement without rows did, how long a statement took.
  virtual void note(std::string_view text) = 0;
};

enum class Expanded { Off, On, Auto };

struct PrintSettings {
  OutputFormat format = OutputFormat::Aligned;
  Expanded expanded = Expanded::Off;
  bool tuplesOnly = false;  // no column names, no row count
  // What NULL shows as: "<null>" in an aligned table, nothing in the other formats, unless set.
  std::optional<std::string> nullText;
  std::string fieldSeparator = "|";  // unaligned
  bool pager = true;
};

// Columns padded to their widest value, numbers to the right, NULL as the settings' text, values
// with control characters escaped, and a row count under the rows. Rows are held in groups of a
// thousand, so that memory stays bounded whatever a result's length; a later group that has
// wider values widens the columns from there on. Expanded: a block per row, a line per column;
// Auto: so when the table is wider than `terminalWidth` (0: never).
std::unique_ptr<ResultWriter> tableWriter(std::FILE* out, const PrintSettings& settings = {},
                                          std::size_t terminalWidth = 0);

// RFC 4180 fields: a header line of the column names, then one line per row ending in LF. A
// field that holds a comma, a quote or a line break is quoted, its quotes doubled; NULL is an
// empty field and the empty text a quoted one, so the two stay apart. Notes go to `notes`, so
// that `out` holds the data alone.
std::unique_ptr<ResultWriter> csvWriter(std::FILE* out, std::FILE* notes, bool header = true);

// One CSV field onto `line`, by the same rule: as it is, or quoted with its quotes doubled when it
// holds `delimiter`, a quote or a line break, or when `quote` asks for it (a text that would read
// back as something else unquoted).
void appendCsvField(std::string& line, std::string_view field, char delimiter, bool quote);

// The fields of a row apart by the separator, as they are; expanded, NAME|VALUE lines.
std::unique_ptr<ResultWriter> unalignedWriter(std::FILE* out, const PrintSettings& settings);

// An HTML table, its text escaped; a Markdown table, its '|' and line breaks escaped.
std::unique_ptr<ResultWriter> htmlWriter(std::FILE* out, const PrintSettings& settings);
std::unique_ptr<ResultWriter> markdownWriter(std::FILE* out, const PrintSettings& settings);

// The writer the settings name.
std::unique_ptr<ResultWriter> resultWriter(const PrintSettings& settings, std::FILE* out,
                                           std::FILE* notes, std::size_t terminalWidth);

// The text a row count reads as under a table: "(1 row)", "(2 rows)".
std::string rowCountText(std::int64_t rows);

}  // namespace varn::shell
