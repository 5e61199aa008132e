#include "driver/observe/secret_mask.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "driver/parser/lexer.h"
#include "driver/util/strings.h"

namespace varn::driver::observe {
namespace {

using parser::LexKind;
using parser::LVal;

constexpr std::string_view kMask = "******";

bool isWord(const LVal& token, std::string_view word) {
  return token.kind == LexKind::kWord && equalsIgnoreCase(token.value, word);
}

// The byte range of the secret that starts at token `at`: a quoted token alone, or a bare one
// with the tokens that touch it (a password such as pw!2 lexes as three), up to white space or
// the end of the statement. The last token's index comes with it.
std::pair<std::size_t, std::size_t> secretAt(const std::vector<LVal>& tokens, std::size_t at,
                                             std::size_t& last) {
  last = at;
  const LVal& first = tokens[at];
  const bool quoted = first.kind == LexKind::kString || first.value.starts_with('"');
  if (!quoted) {
    while (last + 1 < tokens.size() && tokens[last + 1].kind != LexKind::kSpace &&
           tokens[last + 1].value != ";") {
      ++last;
    }
  }
  return {first.begin, tokens[last].end};
}

// A text the lexer cannot read (an unterminated quote, say): the word after IDENTIFIED BY, found
// by pattern.
std::string maskByPattern(std::string_view sql) {
  // Never destroyed: lines are still made while the program's statics go at exit.
  static const RE2* const kIdentifiedBy =
      new RE2(R"((?i)(identified\s+by\s+)("[^"]*"|'[^']*'|[^\s;]+))");
  std::string out(sql);
  RE2::GlobalReplace(&out, *kIdentifiedBy, R"(\1******)");
  return out;
}

}  // namespace

using parser::nextSignificant;

std::string maskSecretsInSql(std::string_view sql) {
  auto lexed = parser::lex(sql);
  if (!lexed.ok()) return maskByPattern(sql);
  const std::vector<LVal>& tokens = *lexed;
  std::vector<std::pair<std::size_t, std::size_t>> secrets;  // byte ranges, in order
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!isWord(tokens[i], "IDENTIFIED")) continue;
    auto by = nextSignificant(tokens, i);
    if (!by || !isWord(tokens[*by], "BY")) continue;
    auto secret = nextSignificant(tokens, *by);
    // IDENTIFIED BY VALUES '...' gives the password's stored form: as secret as the password.
    if (secret && isWord(tokens[*secret], "VALUES")) {
      if (auto after = nextSignificant(tokens, *secret)) secret = after;
    }
    if (!secret) continue;
    std::size_t last = *secret;
    secrets.push_back(secretAt(tokens, *secret, last));
    // ALTER USER ... IDENTIFIED BY new REPLACE old names the old password too.
    auto replace = nextSignificant(tokens, last);
    if (replace && isWord(tokens[*replace], "REPLACE")) {
      if (auto old = nextSignificant(tokens, *replace))
        secrets.push_back(secretAt(tokens, *old, last));
    }
    i = last;
  }
  if (secrets.empty()) return std::string(sql);
  std::string out;
  out.reserve(sql.size());
  std::size_t copied = 0;
  for (const auto& [begin, end] : secrets) {
    out.append(sql.substr(copied, begin - copied));
    out.append(kMask);
    copied = end;
  }
  out.append(sql.substr(copied));
  return out;
}

}  // namespace varn::driver::observe
