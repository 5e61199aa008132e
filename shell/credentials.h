// The password of the shell's DSN: from the DSN itself, else from VARN_PASSWORD, else asked for
// on the terminal. It is never shown, logged or kept in the history.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varn::shell {

// Whether the DSN gives a password, in its user information (user ":" password "@") or as a
// `password` option. A text that is no DSN of the driver counts as giving one: the driver says
// what is wrong with it, and nobody is asked for a password first.
bool dsnHasPassword(std::string_view dsn);

// `dsn` with `password` in its user information, read back by the driver exactly as given:
// whatever characters it holds, it cannot reach the host or the options. The user stays the
// DSN's (SYSDBA when it names none); a password the DSN had is replaced.
std::string dsnWithPassword(std::string_view dsn, std::string_view password);

// Asks for the password on the terminal with echo off; nothing when there is no terminal.
std::optional<std::string> promptPassword();

}  // namespace varn::shell
