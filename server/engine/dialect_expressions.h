// Expressions of the dialect that SQLite spells otherwise, rewritten into calls of the functions
// date_functions.h and data_dictionary.h register:
// - EXTRACT(field FROM x)                         -> VARN_EXTRACT('field', x)
// - DATE 'YYYY-MM-DD', TIMESTAMP/DATETIME '...'   -> VARN_DATETIME_LITERAL(..., kind), checked
// - x + INTERVAL 'n' unit [TO unit], x - INTERVAL -> VARN_ADD_INTERVAL(x, 'n', 'unit', sign)
// - LISTAGG(x [, sep]) [WITHIN GROUP (ORDER BY k [ASC|DESC])] -> VARN_LISTAGG(x, sep, k, desc)
// - USER                                          -> VARN_USER()
// The left operand of an interval is the primary before the operator: a name, a literal, a call
// or a parenthesis. What cannot be rewritten fails with an error naming the construct.
#pragma once

#include <string>
#include <string_view>

#include "varn/result.h"

namespace varn::server {

Result<std::string> rewriteDialectExpressions(std::string_view sql);

}  // namespace varn::server
