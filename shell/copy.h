// \copy: a table loaded from a file of rows, or written to one, through the session. A load goes
// through the driver's array batches, a chunk of rows a request; a dump reads the result page by
// page. Memory stays flat either way, whatever the file's size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varn/context.h"
#include "varn/result.h"
#include "varn/sql/sql.h"

namespace varn::shell {

struct CopyCommand {
  std::string table;  // as written: a name, "quoted", or schema.name
  std::string query;  // (QUERY) TO: the query instead of a table
  std::vector<std::string> columns;
  bool from = true;
  std::optional<std::string> file;  // nothing: standard input or output
  bool csv = false;
  bool header = false;  // CSV: a first line of column names (skipped on a load)
  char delimiter = '\t';
  std::string nullText = "\\N";
};

// psql's form: TABLE [(COLUMNS)] FROM|TO 'FILE'|FILE|STDIN|STDOUT [WITH] [(] CSV, HEADER,
// DELIMITER [AS] 'C', NULL [AS] 'TEXT', FORMAT CSV|TEXT [)]; or (QUERY) TO ....
Result<CopyCommand> parseCopy(std::string_view text);

// Where the rows come from or go, and what a load or dump shows as it goes.
struct CopyStreams {
  std::FILE* data = nullptr;           // read on a load, written on a dump
  std::optional<std::uint64_t> total;  // the file's size, for the ETA of a load
  std::FILE* progress = nullptr;       // a terminal for the progress bar, or none
};

// The rows loaded or written; a load that fails names the line of the row at fault and leaves
// nothing of itself when run inside a transaction (the caller's).
Result<std::int64_t> runCopy(const CopyCommand& command, const sql::Querier& querier,
                             const Context& ctx, const CopyStreams& streams);

// Rows of `text` in the text or CSV format, for tests: each row's fields, nothing for NULL, or
// the error of the first row at fault.
Result<std::vector<std::vector<std::optional<std::string>>>> readCopyRows(const CopyCommand& format,
                                                                          std::string_view text);

}  // namespace varn::shell
