// Text from the server made safe and measurable for a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varn::shell {

// `text` with every control character (C0, DEL, C1) written as an escape ("\n", "\t", "\x1b",
// "\u0085"), and every byte that is not part of valid UTF-8 as "\xNN": a value can neither move
// the cursor nor send the terminal a command.
std::string printable(std::string_view text);

// The same for a message of several lines: line feeds and tabs stay as they are.
std::string printableMessage(std::string_view text);

// Columns that printable UTF-8 text takes on a terminal: wide characters count two, combining
// marks none.
std::size_t displayWidth(std::string_view text);

}  // namespace varn::shell
