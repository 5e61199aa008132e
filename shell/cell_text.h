// A column value as the shell shows it: text that reads the way the server would write it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "varn/result.h"
#include "varn/sql/driver.h"
#include "varn/sql/sql.h"
#include "varn/sql/value.h"

namespace varn::shell {

// Nothing for NULL. Binary data is hexadecimal after "0x"; a time shows the parts its column
// type has (a DATE no clock, a type WITH TIME ZONE its offset). A large object is read whole,
// which may fail.
Result<std::optional<std::string>> cellText(const sql::Value& value, const sql::ColumnType& type);

// The rows of a result as cells, one text per column, nothing for NULL. A CURSOR column's rows
// become one text, as a set of row values: {(1,a),(2,b)}, {} for no rows; a field that is empty
// or holds a comma, a parenthesis, a brace, a quote, a backslash or white space is put in double
// quotes with its quotes and backslashes doubled, and NULL is an empty field.
class CellReader {
 public:
  explicit CellReader(std::vector<sql::ColumnType> types);
  // The scan targets point into the reader.
  CellReader(const CellReader&) = delete;
  CellReader& operator=(const CellReader&) = delete;

  // The current row of `rows`, whose columns are the reader's.
  Result<std::vector<std::optional<std::string>>> read(sql::Rows& rows);

 private:
  std::vector<sql::ColumnType> types_;
  std::vector<sql::Value> values_;
  std::vector<sql::Rows> cursors_;  // the CURSOR columns' rows, by column
  std::vector<sql::ScanTarget> targets_;
};

}  // namespace varn::shell
