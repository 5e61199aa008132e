// CAST(x AS DECIMAL(p, s)) (and DEC, NUMERIC, NUMBER) made to keep every digit. SQLite converts
// a text to one of its numbers for such a cast, and a double keeps only 15 digits of a 38-digit
// value; the gate turns the cast into a call of `kDecimalFunction`, which converts as SQLite does
// where a number holds the value exactly and keeps the decimal text where none does, as a
// DECIMAL column keeps it.
#pragma once

#include <sqlite3.h>

#include <string_view>
#include <vector>

#include "server/engine/sql_tokens.h"
#include "varn/result.h"

namespace varn::server {

inline constexpr std::string_view kDecimalFunction = "VARN_DECIMAL";

// The edits that turn each cast to a decimal type in `tokens` into a call of the function.
std::vector<Edit> decimalCastEdits(const std::vector<Token>& tokens);

// Registers the function on a connection.
Status installDecimalCast(sqlite3* db);

}  // namespace varn::server
