// Column declarations in CREATE TABLE and ALTER TABLE ... ADD, made to hold what this server's
// types hold. SQLite keeps any value in any column, so the gate adds what it lacks:
// - DECIMAL, DEC, NUMERIC and NUMBER get `kExactDecimalMark` after their type word, whose "BLOB"
//   gives the column no affinity: values are kept as they are bound, decimal texts with every
//   digit. mapDeclaredType drops the mark again, so clients see the type declared.
// - Columns of the integer, decimal, floating, date-time types and of character and binary types
//   with a declared length get a CHECK calling `kFitsFunction` (column_checks.h), so that a value
//   that does not fit fails on every write path (literals, parameters, INSERT ... SELECT, UPDATE)
//   with this server's error.
#pragma once

#include <string>
#include <string_view>

#include "server/engine/sql_tokens.h"

namespace varn::server {

// `sql` (one statement or a script) with its column declarations completed as above.
std::string declareColumns(std::string_view sql);

// Words that end a column's type: the start of its constraints.
bool startsColumnConstraint(const Token& t);

}  // namespace varn::server
