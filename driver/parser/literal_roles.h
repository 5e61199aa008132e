// Which literals of a statement are part of its shape rather than values: a position in GROUP BY
// or ORDER BY, a row limit, a type's precision, the text of a typed literal. The server reads
// those as syntax, so a literal among them must reach it as written, never as a parameter.
#pragma once

#include <vector>

#include "driver/parser/lexer.h"

namespace varn::parser {

// One flag per token of `tokens` (as `lex` returns them): true where a literal is syntax. The
// reading errs towards syntax: a literal kept in the text costs the server a plan, one made a
// parameter where syntax stands changes what the statement means.
std::vector<bool> shapeLiterals(const std::vector<LVal>& tokens);

}  // namespace varn::parser
