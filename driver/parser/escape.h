// Brace escapes ({call ..}, {d ..}, {t ..}, {ts ..}, {fn ..}, {oj ..}, {escape ..}) rewritten
// into the server's own syntax, and configured keywords quoted as identifiers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "varn/result.h"

namespace varn::parser {

// `sql` with its escapes rewritten and every word among `keyWords` (the connector's keyWords,
// matched without regard to case) written as an upper-case quoted identifier. A text without
// "{" is returned unchanged when there are no keywords. String literals are copied as written.
// `backslashEscapes` is the session's backslash flag (see Lexer). A lexical error is returned.
Result<std::string> escapeProcess(std::string_view sql, const std::vector<std::string>& keyWords,
                                  bool backslashEscapes = false);

}  // namespace varn::parser
