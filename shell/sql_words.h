// What the shell reads of a statement before sending it: its first words, and whether it holds
// a password that must stay out of the history.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varn::shell {

// The first `count` words of `sql` in upper case, skipping comments; fewer when it has fewer.
// A word is a run of letters, digits and '_'; anything else ends the words read.
std::vector<std::string> leadingWords(std::string_view sql, std::size_t count);

// Whether `sql` sets a password: an IDENTIFIED BY clause outside quotes.
bool holdsSecret(std::string_view sql);

}  // namespace varn::shell
