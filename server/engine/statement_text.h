// A statement's text as the server shows it to others (V$SESSIONS.SQL_TEXT, the log of failed
// statements): the literal after IDENTIFIED BY masked, so that no password leaves the session,
// and no longer than kShownStatementBytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varn::server {

inline constexpr std::size_t kShownStatementBytes = 8188;

std::string shownStatementText(std::string_view sql);

}  // namespace varn::server
