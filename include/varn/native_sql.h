// The text a statement stands for in the server's own syntax once its brace escapes ({fn ..},
// {d ..}, {t ..}, {ts ..}, {oj ..}, {call ..}, {escape ..}) are rewritten, as the `escapeProcess`
// property rewrites it before sending. For tools that show or translate a statement without
// running it, and for those that decide per statement whether it is scanned.
#pragma once

#include <string>
#include <string_view>

#include "varn/export.h"
#include "varn/result.h"

namespace varn::driver {

// `sql` with its escapes rewritten; literals, comments and white space stay as written, and a
// text without "{" comes back unchanged. Backslashes in literals are ordinary characters (the
// server's default). A lexical error (an unterminated literal in a text with escapes) is returned.
VARN_EXPORT Result<std::string> nativeSql(std::string_view sql);

}  // namespace varn::driver
