/*
 * Recognises calls of two session routines in SQL text and stores parameter values by name.
 * matchSessionRoutine reads the routine's name and its literal arguments, then hands them to that
 * routine's own check, which builds either a request or an error text. Matching changes no session
 * state; acting on the request is left to the caller. ParameterMemory is independent of the
 * parsing and guards its map with a mutex.
 */
#include "server/engine/session_routines.h"

#include <cctype>
#include <vector>

#include <fmt/format.h>

#include "driver/util/strings.h"

namespace varn::server {
namespace {

struct Argument {
  bool isText = false;
  std::string text;  // the number as written, or the string without its quotes
};

// Reads s_ from the front and cuts off what it has read, so there is no way back. A take that
// fails has still dropped the leading blanks.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}

  void skipBlanks() {
    while (!s_.empty() && std::isspace(static_cast<unsigned char>(s_.front()))) s_.remove_prefix(1);
  }
  bool take(char c) {
    skipBlanks();
    if (s_.empty() || s_.front() != c) return false;
    s_.remove_prefix(1);
    return true;
  }
  // Empty when the next character is no letter, digit or underscore, so a routine name in quotes
  // is not recognised.
  std::string word() {
    skipBlanks();
    std::size_t n = 0;
    while (n < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[n])) || s_[n] == '_')) ++n;
    std::string out = toUpper(s_.substr(0, n));
    s_.remove_prefix(n);
    return out;
  }
  // Gives nothing for a string that is never closed and for whatever is no literal, such as a ?
  // marker or a column name.
  std::optional<Argument> argument() {
    skipBlanks();
    if (take('\'')) {
      Argument a{true, {}};
      while (!s_.empty()) {
        char c = s_.front();
        s_.remove_prefix(1);
        if (c != '\'') {
          a.text += c;
        } else if (!s_.empty() && s_.front() == '\'') {
          // A doubled quote stands for one quote in the value: 'a''b' gives a'b.
          a.text += '\'';
          s_.remove_prefix(1);
        } else {
          return a;
        }
      }
      return std::nullopt;
    }
    std::size_t n = 0;
    if (n < s_.size() && (s_[n] == '-' || s_[n] == '+')) ++n;
    while (n < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[n])) || s_[n] == '.')) ++n;
    if (n == 0) return std::nullopt;
    Argument a{false, std::string(s_.substr(0, n))};
    s_.remove_prefix(n);
    return a;
  }
  // Accepts at most one semicolon; a second one, or further text, means that the call does not
  // stand alone.
  bool atEnd() {
    take(';');
    skipBlanks();
    return s_.empty();
  }

 private:
  std::string_view s_;
};

SessionRoutineMatch wrong(std::string_view name, std::string_view expected) {
  return {std::nullopt, fmt::format("{} takes {}", name, expected)};
}

SessionRoutineMatch readOnlyRoutine(const std::vector<Argument>& args) {
  constexpr std::string_view kName = "SP_SET_SESSION_READONLY";
  // The number is compared as text, so +1 and 1.0 are refused. The size test comes first because
  // the others read args[0].
  if (args.size() != 1 || args[0].isText || (args[0].text != "0" && args[0].text != "1")) {
    return wrong(kName, "one argument, 0 or 1");
  }
  SessionRoutine r;
  r.kind = SessionRoutine::Kind::SetReadOnly;
  r.readOnly = args[0].text == "1";
  return {r, {}};
}

SessionRoutineMatch parameterRoutine(const std::vector<Argument>& args) {
  constexpr std::string_view kName = "SP_SET_PARA_VALUE";
  // The scope is checked but not passed on: 1 and 2 lead to the same request. The value may be a
  // number or a string.
  if (args.size() != 3 || args[0].isText || (args[0].text != "1" && args[0].text != "2") ||
      !args[1].isText || args[1].text.empty()) {
    return wrong(kName, "a scope (1 or 2), a parameter name in quotes and a value");
  }
  SessionRoutine r;
  r.kind = SessionRoutine::Kind::SetParameter;
  // ParameterMemory compares names exactly, so a lookup must use upper case as well.
  r.parameter = toUpper(args[1].text);
  r.value = args[2].text;
  return {r, {}};
}

}  // namespace

std::optional<SessionRoutineMatch> matchSessionRoutine(std::string_view sql) {
  Cursor c(sql);
  std::string name = c.word();
  if (name == "CALL") name = c.word();
  const bool readOnly = name == "SP_SET_SESSION_READONLY";
  if (!readOnly && name != "SP_SET_PARA_VALUE") return std::nullopt;
  std::vector<Argument> args;
  bool wellFormed = c.take('(');
  // Empty parentheses count as well formed; the routine's own check then reports the missing
  // arguments.
  if (wellFormed && !c.take(')')) {
    // An argument must follow each comma, so (1,) is malformed.
    do {
      std::optional<Argument> a = c.argument();
      if (!a) {
        wellFormed = false;
        break;
      }
      args.push_back(std::move(*a));
    } while (c.take(','));
    wellFormed = wellFormed && c.take(')');
  }
  if (!wellFormed || !c.atEnd()) {
    return SessionRoutineMatch{std::nullopt,
                               fmt::format("{} takes literal arguments in parentheses", name)};
  }
  return readOnly ? readOnlyRoutine(args) : parameterRoutine(args);
}

void ParameterMemory::set(const std::string& name, std::string value) {
  std::lock_guard lock(mu_);
  values_[name] = std::move(value);
}

std::optional<std::string> ParameterMemory::get(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  // The copy is made under the lock, so a later set cannot change what the caller holds.
  return it->second;
}

}  // namespace varn::server
