#include "driver/observe/secret_mask.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>

namespace varn::driver::observe {
namespace {

bool mentionsIdentified(std::string_view sql) {
  constexpr std::string_view kWord = "identified";
  return std::search(sql.begin(), sql.end(), kWord.begin(), kWord.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != sql.end();
}

}  // namespace

std::string maskSecretsInSql(std::string_view sql) {
  std::string masked(sql);
  // Most texts have no such clause: the expression runs only on those that might.
  if (!mentionsIdentified(sql)) return masked;
  static const RE2* const kIdentifiedBy =
      new RE2(R"re((?i)(identified\s+by\s+)("(?:[^"]|"")*"|'(?:[^']|'')*'|[^\s;]+))re");
  RE2::GlobalReplace(&masked, *kIdentifiedBy, R"(\1******)");
  return masked;
}

}  // namespace varn::driver::observe
