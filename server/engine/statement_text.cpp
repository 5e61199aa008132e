#include "server/engine/statement_text.h"

#include <vector>

#include "server/engine/sql_tokens.h"

namespace varn::server {

std::string shownStatementText(std::string_view sql) {
  const auto tokens = tokenize(sql);
  std::vector<Edit> edits;
  for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
    if (isWord(tokens[i], "IDENTIFIED") && isWord(tokens[i + 1], "BY")) {
      edits.push_back({tokens[i + 2].begin, tokens[i + 2].end, "'***'"});
    }
  }
  std::string shown = edits.empty() ? std::string(sql) : applyEdits(sql, std::move(edits));
  if (shown.size() > kShownStatementBytes) {
    // Cut at a character's start, so that what is shown stays UTF-8.
    std::size_t cut = kShownStatementBytes;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown.resize(cut);
  }
  return shown;
}

}  // namespace varn::server
