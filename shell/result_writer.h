// Where the shell's results go: an aligned table for people, or CSV for programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Columns padded to their widest value, numbers to the right, NULL as "<null>", values with
// control characters escaped, and a row count under the rows. Rows are held in groups of a
// thousand, so that memory stays bounded whatever a result's length; a later group that has
// wider values widens the columns from there on.
std::unique_ptr<ResultWriter> tableWriter(std::FILE* out);

// RFC 4180 fields: a header line of the column names, then one line per row ending in LF. A
// field that holds a comma, a quote or a line break is quoted, its quotes doubled; NULL is an
// empty field and the empty text a quoted one, so the two stay apart. Notes go to `notes`, so
// that `out` holds the data alone.
std::unique_ptr<ResultWriter> csvWriter(std::FILE* out, std::FILE* notes);

}  // namespace varn::shell
