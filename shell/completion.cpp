#include "shell/completion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace varn::shell {

namespace {

constexpr std::array<std::string_view, 74> kKeywords = {
    "ALTER",      "AND",       "AS",       "ASC",     "BEGIN",    "BETWEEN",    "BIGINT",
    "BY",         "CALL",      "CASE",     "CHAR",    "COMMENT",  "COMMIT",     "CONSTRAINT",
    "COUNT",      "CREATE",    "DATE",     "DECIMAL", "DEFAULT",  "DELETE",     "DESC",
    "DISTINCT",   "DROP",      "ELSE",     "END",     "EXISTS",   "EXPLAIN",    "FOREIGN",
    "FROM",       "FUNCTION",  "GRANT",    "GROUP",   "HAVING",   "IDENTIFIED", "IN",
    "INDEX",      "INNER",     "INSERT",   "INT",     "INTO",     "IS",         "JOIN",
    "KEY",        "LEFT",      "LIKE",     "LIMIT",   "MERGE",    "NOT",        "NULL",
    "OFFSET",     "ON",        "OR",       "ORDER",   "OUTER",    "PRIMARY",    "PROCEDURE",
    "REFERENCES", "REVOKE",    "ROLLBACK", "SELECT",  "SEQUENCE", "SET",        "TABLE",
    "THEN",       "TIMESTAMP", "TRUNCATE", "UNION",   "UNIQUE",   "UPDATE",     "USER",
    "VALUES",     "VARCHAR",   "VIEW",     "WHERE"};

constexpr std::array<std::string_view, 41> kCommands = {
    "\\?",    "\\a",    "\\c",      "\\connect", "\\conninfo",
    "\\copy", "\\d",    "\\dT",     "\\df",      "\\di",
    "\\dn",   "\\ds",   "\\dt",     "\\dv",      "\\e",
    "\\echo", "\\elif", "\\else",   "\\endif",   "\\g",
    "\\gset", "\\i",    "\\if",     "\\include", "\\include_relative",
    "\\ir",   "\\o",    "\\out",    "\\p",       "\\print",
    "\\pset", "\\q",    "\\quit",   "\\r",       "\\reset",
    "\\set",  "\\t",    "\\timing", "\\unset",   "\\watch",
    "\\x"};

std::string upper(std::string_view text) {
  std::string u;
  for (char c : text) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string lower(std::string_view text) {
  std::string l;
  for (char c : text) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && upper(text.substr(0, prefix.size())) == upper(prefix);
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> all;
  std::string current;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ',' || c == ';') {
      if (!current.empty()) all.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) all.push_back(std::move(current));
  return all;
}

// Names in the case the word is typed in: a lower-case start gets lower-case names.
void addMatching(std::vector<std::string>& out, const std::vector<std::string>& names,
                 std::string_view word) {
  const bool lowerCase = !word.empty() && std::islower(static_cast<unsigned char>(word[0]));
  for (const std::string& name : names) {
    if (startsWithNoCase(name, word)) out.push_back(lowerCase ? lower(name) : name);
  }
}

}  // namespace

std::vector<std::string> fileCandidates(std::string_view word) {
  const std::size_t slash = word.rfind('/');
  const std::string directory =
      slash == std::string_view::npos ? std::string() : std::string(word.substr(0, slash + 1));
  const std::string_view start = slash == std::string_view::npos ? word : word.substr(slash + 1);
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(
           directory.empty() ? std::filesystem::path(".") : std::filesystem::path(directory),
           error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(start) || (start.empty() && name.starts_with('.'))) continue;
    std::error_code kind;
    found.push_back(directory + name + (entry.is_directory(kind) ? "/" : ""));
  }
  std::sort(found.begin(), found.end());
  return found;
}

void Completer::loadNames() {
  if (loaded_) return;
  loaded_ = true;  // a catalogue that cannot be read is not asked again at every Tab
  auto column = [](const Table& rows) {
    std::vector<std::string> names;
    for (const Cells& r : rows) {
      if (!r.empty() && r[0]) names.push_back(*r[0]);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  };
  if (Result<Table> rows = fetch_("SELECT TABLE_NAME FROM ALL_TABLES UNION SELECT VIEW_NAME FROM "
                                  "ALL_VIEWS",
                                  {});
      rows.ok()) {
    relations_ = column(*rows);
  }
  if (Result<Table> rows = fetch_("SELECT DISTINCT COLUMN_NAME FROM ALL_TAB_COLUMNS", {});
      rows.ok()) {
    columns_ = column(*rows);
  }
}

std::vector<std::string> Completer::candidates(std::string_view before, std::string_view word) {
  const std::vector<std::string> previous = words(before);
  std::vector<std::string> found;
  // A command may follow a statement on its line.
  if (word.starts_with('\\')) {
    for (std::string_view c : kCommands) {
      if (c.starts_with(word)) found.emplace_back(c);
    }
    return found;
  }
  const std::string first = previous.empty() ? "" : previous.front();
  const std::string last = previous.empty() ? "" : upper(previous.back());
  if (first == "\\i" || first == "\\ir" || first == "\\include" || first == "\\include_relative" ||
      first == "\\o" || first == "\\out" || first == "\\g") {
    return fileCandidates(word);
  }
  if (first == "\\copy") {
    if (last == "FROM" || last == "TO") return fileCandidates(word);
    loadNames();
    addMatching(found, relations_, word);
    return found;
  }
  if (first.starts_with("\\d")) {
    loadNames();
    addMatching(found, relations_, word);
    return found;
  }
  if (first.starts_with('\\')) return found;
  const bool wantsRelation = last == "FROM" || last == "JOIN" || last == "INTO" ||
                             last == "UPDATE" || last == "TABLE" || last == "VIEW";
  if (!wantsRelation) {
    std::vector<std::string> keywords(kKeywords.begin(), kKeywords.end());
    addMatching(found, keywords, word);
  }
  if (word.empty() && !wantsRelation) return found;
  loadNames();
  addMatching(found, relations_, word);
  if (!wantsRelation) addMatching(found, columns_, word);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace varn::shell
