/*
 * Completes column declarations by inserting text only: a mark after decimal type words and a
 * CHECK after the types that get one, while the rest of the SQL stays as typed. declareColumns
 * tokenizes the whole script once and hands each stretch between semicolons to one Declarations
 * object, whose statement() finds where column definitions start and whose definition() records
 * the edits for each. The edits hold offsets into the original text and are applied together at
 * the end, so no insertion shifts the place of another.
 */
#include "server/engine/column_declarations.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "server/engine/column_checks.h"
#include "server/engine/sql_tokens.h"
#include "server/engine/type_map.h"

namespace varn::server {
namespace {

bool isDecimalTypeName(const Token& t) {
  return t.kind == TokenKind::Word &&
         (t.upper == "DECIMAL" || t.upper == "DEC" || t.upper == "NUMERIC" || t.upper == "NUMBER");
}

// Tells a table constraint from a column by its first word, so that PRIMARY KEY (A, B) in the list
// is not read as a column named PRIMARY with the type KEY.
bool startsTableConstraint(const Token& t) {
  return t.kind == TokenKind::Word &&
         (t.upper == "CONSTRAINT" || t.upper == "PRIMARY" || t.upper == "UNIQUE" ||
          t.upper == "CHECK" || t.upper == "FOREIGN");
}

// Type words whose values the check holds to the type; a length is needed for character and
// binary types, whose undeclared length is the largest.
bool checkedType(std::string_view firstWord, bool hasLength) {
  static constexpr std::array kAlways = {"INT",    "INTEGER",     "SMALLINT", "TINYINT", "BIGINT",
                                         "BYTE",   "PLS_INTEGER", "DECIMAL",  "DEC",     "NUMERIC",
                                         "NUMBER", "REAL",        "FLOAT",    "DOUBLE",  "DATE",
                                         "TIME",   "DATETIME",    "TIMESTAMP"};
  static constexpr std::array kWithLength = {"CHAR",     "CHARACTER", "VARCHAR",   "VARCHAR2",
                                             "NVARCHAR", "BINARY",    "VARBINARY", "RAW"};
  for (const char* w : kAlways) {
    if (firstWord == w) return true;
  }
  if (!hasLength) return false;
  for (const char* w : kWithLength) {
    if (firstWord == w) return true;
  }
  // Types in neither list, such as BLOB or a composite type, get no check.
  return false;
}

// Gathers edits over repeated calls of statement(). It holds a view of the SQL and a reference to
// the tokens, so both must outlive it.
class Declarations {
 public:
  Declarations(std::string_view sql, const std::vector<Token>& tokens)
      : sql_(sql), tokens_(tokens) {}

  // Edits for the column definitions of the statement in tokens [first, last).
  void statement(std::size_t first, std::size_t last) {
    // Set before the first word() call, which uses it as its bound: a lookahead past the end of
    // the statement answers false instead of reading into the next one or past the tokens.
    last_ = last;
    if (word(first, "ALTER") && word(first + 1, "TABLE")) {
      for (std::size_t i = first + 2; i < last; ++i) {
        if (!isWord(tokens_[i], "ADD")) continue;
        std::size_t name = word(i + 1, "COLUMN") ? i + 2 : i + 1;
        if (name < last) definition(name);
        return;
      }
      return;
    }
    std::size_t i = first;
    if (!word(i++, "CREATE")) return;
    if (word(i, "TEMP") || word(i, "TEMPORARY")) ++i;
    if (!word(i, "TABLE")) return;
    // The column list is the first parenthesis; CREATE TABLE ... AS SELECT declares no types.
    for (; i < last && !isPunct(tokens_[i], "("); ++i) {
      if (isWord(tokens_[i], "AS")) return;
    }
    int depth = 0;
    bool definitionStarts = false;
    for (; i < last; ++i) {
      const Token& t = tokens_[i];
      if (isPunct(t, "(")) {
        // Only the outermost parenthesis starts a definition. The one in DECIMAL(10,2) brings
        // depth to 2 and clears the flag, and its comma is passed over because depth is not 1.
        definitionStarts = ++depth == 1;
        continue;
      }
      if (isPunct(t, ")")) {
        if (--depth == 0) return;
        continue;
      }
      if (isPunct(t, ",") && depth == 1) {
        definitionStarts = true;
        continue;
      }
      if (definitionStarts && !startsTableConstraint(t)) definition(i);
      // definition() looks ahead without moving i, so clearing the flag is what keeps the type and
      // constraint words that follow from being taken for new columns.
      definitionStarts = false;
    }
  }

  std::vector<Edit> edits;

 private:
  bool word(std::size_t i, std::string_view w) const { return i < last_ && isWord(tokens_[i], w); }

  // A column definition is a name followed by its type: words, and a parenthesis after them.
  void definition(std::size_t name) {
    const Token& n = tokens_[name];
    if (n.kind != TokenKind::Word && n.kind != TokenKind::QuotedName &&
        n.kind != TokenKind::String) {
      return;
    }
    std::size_t i = name + 1;
    bool hasLength = false;
    // Takes every type word, so DOUBLE PRECISION is one type, and stops at a constraint word, a
    // comma or the list's closing parenthesis. A parenthesis directly after the name is no type,
    // hence the test on i.
    while (i < last_) {
      const Token& t = tokens_[i];
      if (t.kind == TokenKind::Word && !startsColumnConstraint(t)) {
        ++i;
      } else if (isPunct(t, "(") && i > name + 1) {
        while (i < last_ && !isPunct(tokens_[i], ")")) ++i;
        hasLength = true;
        if (i < last_) ++i;
      } else {
        break;
      }
    }
    if (i == name + 1) return;  // no type
    const Token& typeWord = tokens_[name + 1];
    if (isDecimalTypeName(typeWord)) {
      // Goes in before the CHECK below: for a bare DECIMAL both land on the same offset, and the
      // mark has to stay part of the type.
      edits.push_back({typeWord.end, typeWord.end, fmt::format(" {}", kExactDecimalMark)});
    }
    // A name written as a string could not be named in the check.
    if (n.kind == TokenKind::String || !checkedType(typeWord.upper, hasLength)) return;
    const std::size_t typeBegin = typeWord.begin;
    const std::size_t typeEnd = tokens_[i - 1].end;
    std::string_view column = sql_.substr(n.begin, n.end - n.begin);
    std::string_view label =
        n.kind == TokenKind::QuotedName ? column.substr(1, column.size() - 2) : column;
    // AMOUNT DECIMAL(10,2) NOT NULL gains CHECK (VARN_FITS(AMOUNT, 'AMOUNT', 'DECIMAL(10,2)'))
    // ahead of NOT NULL. The type text is cut from the original SQL, so it does not carry the
    // mark.
    edits.push_back(
        {typeEnd, typeEnd,
         fmt::format(" CHECK ({}({}, {}, {}))", kFitsFunction, column, quoteSqlText(label),
                     quoteSqlText(sql_.substr(typeBegin, typeEnd - typeBegin)))});
  }

  std::string_view sql_;
  const std::vector<Token>& tokens_;
  std::size_t last_ = 0;
};

}  // namespace

bool startsColumnConstraint(const Token& t) {
  static constexpr std::array kWords = {"CONSTRAINT",    "PRIMARY",       "NOT",     "NULL",
                                        "UNIQUE",        "CHECK",         "DEFAULT", "COLLATE",
                                        "REFERENCES",    "GENERATED",     "AS",      "IDENTITY",
                                        "AUTOINCREMENT", "AUTO_INCREMENT"};
  for (const char* w : kWords) {
    if (isWord(t, w)) return true;
  }
  return false;
}

std::string declareColumns(std::string_view sql) {
  const auto tokens = tokenize(sql);
  Declarations declarations(sql, tokens);
  std::size_t first = 0;
  // Runs one step past the last token so that a final statement without a semicolon is handled
  // too.
  for (std::size_t i = 0; i <= tokens.size(); ++i) {
    if (i == tokens.size() || isPunct(tokens[i], ";")) {
      declarations.statement(first, i);
      first = i + 1;
    }
  }
  if (declarations.edits.empty()) return std::string(sql);
  return applyEdits(sql, std::move(declarations.edits));
}

}  // namespace varn::server
