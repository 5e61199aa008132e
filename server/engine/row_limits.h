// The ways this server's SQL limits the rows of a query, turned into SQLite's LIMIT:
// - a trailing "WHERE ROWNUM <op> N" or "AND ROWNUM <op> N" of the outermost query (op =, <, <=);
// - "SELECT TOP n ..." (and "SELECT DISTINCT TOP n"), at any depth;
// - "[OFFSET m ROW[S]] FETCH FIRST|NEXT n ROW[S] ONLY" at the end of a query or subquery.
// Other uses of ROWNUM, TOP n PERCENT and FETCH ... WITH TIES are left for SQLite to refuse.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/sql_tokens.h"

namespace varn::server {

std::optional<std::string> rownumToLimit(std::string_view sql, const std::vector<Token>& tokens);

std::vector<Edit> topAndFetchEdits(const std::vector<Token>& tokens);

}  // namespace varn::server
