// Number literals in SQL text, made to behave as this server's numbers do:
// - A literal that a double cannot hold (more than 15 significant digits with a point, or an
//   integer past 64 bits) becomes a text literal with the same digits, so that a DECIMAL column
//   (which has no affinity) keeps every digit and a query shows them all; SQLite would have read
//   it as a double.
// - A literal beside a comparison operator (=, <>, !=, <, <=, >, >=) is given numeric affinity
//   with CAST(... AS NUMERIC), so that a text on the other side is read as a number: 1 = '1' is
//   true and NAME = 1 compares numbers. SQLite compares a bare literal with a text as texts.
//   The "=" of an assignment in a SET clause compares nothing: the value stored keeps its form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/engine/sql_tokens.h"

namespace varn::server {

std::vector<Edit> numberLiteralEdits(std::string_view sql, const std::vector<Token>& tokens);

// `sql` as written before the CASTs above: for the texts of views and checks the catalogue shows.
std::string withoutComparisonCasts(std::string_view sql);

}  // namespace varn::server
