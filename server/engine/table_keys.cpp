/*
 * Turns the key declarations of CREATE TABLE statements into SQLite's by text edits.
 * declareTableKeys tokenizes the whole SQL once, hands each stretch between semicolons to a single
 * Table object, and applies the edits that object has gathered; SQL that needs none comes back as
 * it was. For each table the column list is split into entries, then key columns get NOT NULL,
 * then the identity column is rewritten. Edits hold positions in the original text, so they are
 * applied only after the last statement. A refusal ends the call with an error and drops the edits
 * gathered so far.
 */
#include "server/engine/table_keys.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "server/engine/column_declarations.h"
#include "server/engine/server_errors.h"
#include "server/engine/sql_tokens.h"

namespace varn::server {
namespace {

bool serialType(const Token& t) {
  return isWord(t, "SERIAL") || isWord(t, "BIGSERIAL") || isWord(t, "SMALLSERIAL");
}

// Index of the parenthesis that closes the one at `open`, counting nested pairs, or `last` when it
// is never closed. `open` must stand at an opening parenthesis.
std::size_t closing(const std::vector<Token>& tokens, std::size_t open, std::size_t last) {
  int depth = 0;
  for (std::size_t i = open; i < last; ++i) {
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")") && --depth == 0) return i;
  }
  return last;
}

Error refused(std::string_view why) {
  return serverError(kErrUnsupported, fmt::format("identity column: {}", why));
}

// The numbers of IDENTITY(seed, step) or of (START WITH n INCREMENT BY m) in [open, close].
Status checkOptions(const std::vector<Token>& tokens, std::size_t open, std::size_t close) {
  // IDENTITY(1,-1) gives the numbers "1" and "-1": the minus is a token of its own and is joined
  // back from the token before the number. They are compared as text, so -1 is refused, and 1.0
  // would be too.
  std::vector<std::string> numbers;
  for (std::size_t i = open + 1; i < close; ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::Number) {
      const bool negative = i > open + 1 && isPunct(tokens[i - 1], "-");
      numbers.push_back((negative ? "-" : "") + t.upper);
    } else if (!(isPunct(t, ",") || isPunct(t, "-") || isWord(t, "START") || isWord(t, "WITH") ||
                 isWord(t, "INCREMENT") || isWord(t, "BY") || isWord(t, "NOCACHE") ||
                 isWord(t, "NOCYCLE") || isWord(t, "CACHE"))) {
      return refused(fmt::format("option {} is not supported by this server", t.upper));
    }
  }
  // Only the first two numbers count: in START WITH 1 INCREMENT BY 1 CACHE 20 the 20 is let
  // through. Without numbers there is nothing to refuse, as the default is 1 by 1.
  for (std::size_t k = 0; k < numbers.size() && k < 2; ++k) {
    if (numbers[k] != "1") {
      return refused("this server numbers identity columns from 1 by 1 (IDENTITY(1,1))");
    }
  }
  return okStatus();
}

// One entry of the column list, as [first, last): a column or a table constraint. It holds at
// least one token, so tokens_[first] can be read without a check.
struct Column {
  std::size_t first, last;  // tokens of the definition
};

class Table {
 public:
  explicit Table(const std::vector<Token>& tokens) : tokens_(tokens) {}

  // Edits for the CREATE TABLE statement in tokens [first, last).
  Status statement(std::size_t first, std::size_t last) {
    std::size_t i = first;
    if (!word(i++, last, "CREATE")) return okStatus();
    if (word(i, last, "TEMP") || word(i, last, "TEMPORARY")) ++i;
    if (!word(i, last, "TABLE")) return okStatus();
    for (; i < last && !isPunct(tokens_[i], "("); ++i) {
      if (isWord(tokens_[i], "AS")) return okStatus();
    }
    if (i >= last) return okStatus();
    const std::size_t close = closing(tokens_, i, last);
    std::vector<Column> columns;
    std::size_t from = i + 1;
    int depth = 0;
    // The walk includes k == close, which ends the last entry without a comma. That test comes
    // before tokens_[k] is read, because close may be `last`, past the final token. Only commas at
    // depth 0 split, so the one in NUMBER(10,2) does not.
    for (std::size_t k = i + 1; k <= close; ++k) {
      if (k < close && isPunct(tokens_[k], "(")) ++depth;
      if (k < close && isPunct(tokens_[k], ")")) --depth;
      if (k == close || (depth == 0 && isPunct(tokens_[k], ","))) {
        if (k > from) columns.push_back({from, k});
        from = k + 1;
      }
    }
    std::optional<std::size_t> identity;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (!tableConstraint(columns[c]) && isIdentity(columns[c])) {
        if (identity) return refused("a table has at most one");
        identity = c;
      }
    }
    // Done before the return below, because tables without an identity column need NOT NULL on
    // their keys too.
    primaryKeysNotNull(columns, identity);
    if (!identity) return okStatus();
    // Table constraints are among the entries, so a separate PRIMARY KEY (ID) is refused even when
    // ID is the identity column itself.
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c == *identity) continue;
      const Column& col = columns[c];
      for (std::size_t k = col.first; k + 1 < col.last; ++k) {
        if (isWord(tokens_[k], "PRIMARY") && isWord(tokens_[k + 1], "KEY")) {
          return refused(
              "it is its table's primary key on this server; declare PRIMARY KEY on "
              "the identity column alone");
        }
      }
    }
    return rewrite(columns[*identity]);
  }

  // Replacements at positions in the whole SQL text, gathered over all statements and not in text
  // order.
  std::vector<Edit> edits;

 private:
  bool word(std::size_t i, std::size_t last, std::string_view w) const {
    return i < last && isWord(tokens_[i], w);
  }

  bool has(const Column& c, std::string_view first, std::string_view second) const {
    for (std::size_t k = c.first; k + 1 < c.last; ++k) {
      if (isWord(tokens_[k], first) && isWord(tokens_[k + 1], second)) return true;
    }
    return false;
  }

  bool tableConstraint(const Column& c) const {
    const Token& t = tokens_[c.first];
    return isWord(t, "CONSTRAINT") || isWord(t, "PRIMARY") || isWord(t, "UNIQUE") ||
           isWord(t, "CHECK") || isWord(t, "FOREIGN");
  }

  // NOT NULL for the columns of the primary key, unless they have it or are the row id.
  void primaryKeysNotNull(const std::vector<Column>& columns, std::optional<std::size_t> identity) {
    std::vector<std::string> keyed;
    for (const Column& c : columns) {
      if (!tableConstraint(c) || !has(c, "PRIMARY", "KEY")) continue;
      std::size_t k = c.first;
      while (k < c.last && !isPunct(tokens_[k], "(")) ++k;
      for (; k < c.last && !isPunct(tokens_[k], ")"); ++k) {
        const Token& t = tokens_[k];
        if (t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName) keyed.push_back(t.upper);
      }
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Column& c = columns[i];
      if (identity == i || tableConstraint(c) || has(c, "NOT", "NULL")) continue;
      const Token& name = tokens_[c.first];
      const bool key = has(c, "PRIMARY", "KEY") ||
                       std::find(keyed.begin(), keyed.end(), name.upper) != keyed.end();
      // INTEGER PRIMARY KEY is the row id: NULL there means a new one.
      const bool rowId = c.first + 1 < c.last && isWord(tokens_[c.first + 1], "INTEGER") &&
                         (c.first + 2 == c.last || !isPunct(tokens_[c.first + 2], "("));
      if (key && !rowId)
        edits.push_back({tokens_[c.last - 1].end, tokens_[c.last - 1].end, " NOT NULL"});
    }
  }

  // A serial type counts only right after the column's name, while IDENTITY and AUTO_INCREMENT
  // count anywhere behind it.
  bool isIdentity(const Column& c) const {
    if (c.first + 1 < c.last && serialType(tokens_[c.first + 1])) return true;
    for (std::size_t k = c.first + 1; k < c.last; ++k) {
      if (isWord(tokens_[k], "IDENTITY") || isWord(tokens_[k], "AUTO_INCREMENT")) return true;
    }
    return false;
  }

  Status rewrite(const Column& c) {
    // The type: words and a parenthesis after them, up to the first constraint word.
    std::size_t typeEnd = c.first + 1;
    while (typeEnd < c.last) {
      const Token& t = tokens_[typeEnd];
      if (t.kind == TokenKind::Word && !startsColumnConstraint(t)) {
        ++typeEnd;
      } else if (isPunct(t, "(") && typeEnd > c.first + 1) {
        const std::size_t close = closing(tokens_, typeEnd, c.last);
        if (close >= c.last) return okStatus();  // unclosed: SQLite reports it
        typeEnd = close + 1;
      } else {
        break;
      }
    }
    if (typeEnd == c.first + 1) return refused("it needs a type");
    // Only the first type word is judged, but the last edit replaces the whole type: in ID
    // NUMBER(10,0) IDENTITY(1,1), NUMBER(10,0) becomes INTEGER PRIMARY KEY AUTOINCREMENT and
    // IDENTITY(1,1) is removed.
    const std::string_view type = tokens_[c.first + 1].upper;
    static constexpr std::array kIntegerTypes = {"INT",     "INTEGER",   "BIGINT",     "SMALLINT",
                                                 "TINYINT", "NUMBER",    "NUMERIC",    "DECIMAL",
                                                 "SERIAL",  "BIGSERIAL", "SMALLSERIAL"};
    if (std::find(kIntegerTypes.begin(), kIntegerTypes.end(), type) == kIntegerTypes.end()) {
      return refused(fmt::format("type {} cannot number rows (an integer type can)", type));
    }
    bool primaryKey = false;
    bool autoincrement = false;
    for (std::size_t k = typeEnd; k < c.last; ++k) {
      const Token& t = tokens_[k];
      if (isWord(t, "PRIMARY") && k + 1 < c.last && isWord(tokens_[k + 1], "KEY")) {
        // The column's own PRIMARY KEY stays and gets AUTOINCREMENT inserted right after KEY. The
        // type then becomes plain INTEGER, since SQLite refuses a second PRIMARY KEY.
        primaryKey = true;
        std::size_t after = k + 2;
        if (after < c.last && (isWord(tokens_[after], "ASC") || isWord(tokens_[after], "DESC"))) {
          return refused("PRIMARY KEY ASC or DESC is not supported with it by this server");
        }
        autoincrement = after < c.last && isWord(tokens_[after], "AUTOINCREMENT");
        if (!autoincrement)
          edits.push_back({tokens_[k + 1].end, tokens_[k + 1].end, " AUTOINCREMENT"});
        k = after - 1;
      } else if (isWord(t, "GENERATED") || isWord(t, "IDENTITY")) {
        // [GENERATED [ALWAYS | BY DEFAULT [ON NULL]] AS] IDENTITY [(options)]
        std::size_t e = k;
        while (e < c.last && !isWord(tokens_[e], "IDENTITY")) ++e;
        if (e >= c.last) return okStatus();  // a generated column of another kind: SQLite's own
        std::size_t end = e + 1;
        if (end < c.last && isPunct(tokens_[end], "(")) {
          const std::size_t close = closing(tokens_, end, c.last);
          if (close >= c.last) return okStatus();  // unclosed: SQLite reports it
          VARN_TRY(checkOptions(tokens_, end, close));
          end = close + 1;
        }
        edits.push_back({t.begin, tokens_[end - 1].end, ""});
        // Go on behind the removed span; otherwise the IDENTITY that ends GENERATED ... AS
        // IDENTITY would be met again and give a second, overlapping edit.
        k = end - 1;
      } else if (isWord(t, "AUTO_INCREMENT")) {
        edits.push_back({t.begin, t.end, ""});
      }
    }
    // Added last, because only after the loop is it known whether the column has a PRIMARY KEY of
    // its own.
    edits.push_back({tokens_[c.first + 1].begin, tokens_[typeEnd - 1].end,
                     primaryKey ? "INTEGER" : "INTEGER PRIMARY KEY AUTOINCREMENT"});
    return okStatus();
  }

  const std::vector<Token>& tokens_;
};

}  // namespace

Result<std::string> declareTableKeys(std::string_view sql) {
  const auto tokens = tokenize(sql);
  Table table(tokens);
  std::size_t first = 0;
  // i == tokens.size() ends a last statement that has no semicolon. An empty stretch is no CREATE
  // and adds no edits.
  for (std::size_t i = 0; i <= tokens.size(); ++i) {
    if (i == tokens.size() || isPunct(tokens[i], ";")) {
      VARN_TRY(table.statement(first, i));
      first = i + 1;
    }
  }
  if (table.edits.empty()) return std::string(sql);
  return applyEdits(sql, std::move(table.edits));
}

}  // namespace varn::server
