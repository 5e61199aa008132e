// What Tab offers at the prompt: SQL keywords, the names of tables, views and columns the
// catalogue lists, backslash commands, and file names where a command takes a file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/describe.h"

namespace varn::shell {

class Completer {
 public:
  // `fetch` reads the catalogue, once, on the first Tab that needs a name.
  explicit Completer(CatalogueFetch fetch) : fetch_(std::move(fetch)) {}

  // The words that may stand for `word`, which ends the text `before` it on the line. A keyword
  // comes in the case the word is typed in.
  std::vector<std::string> candidates(std::string_view before, std::string_view word);

 private:
  void loadNames();

  CatalogueFetch fetch_;
  bool loaded_ = false;
  std::vector<std::string> relations_, columns_;
};

// The entries of the directory `word` names (its part up to the last '/') that begin as its
// last part does; directories end in '/'.
std::vector<std::string> fileCandidates(std::string_view word);

}  // namespace varn::shell
