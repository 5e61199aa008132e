/*
 * Rewrites statements that SQLite does not have into SQLite text, by cutting the original at token
 * positions and pasting the pieces into templates. dialectStatement() wraps the SQL in a
 * Statement, tells the form from the leading words, and leaves MERGE and COMMENT ON to functions
 * of their own. Those walk the tokens by index: helpers such as qualifiedName() and alias() take a
 * start position and give back the position after what they read, the same position meaning that
 * nothing was there. Nothing is run here; the result is one or two texts, an error, or nothing.
 */
#include "server/engine/dialect_statements.h"

#include <vector>

#include <fmt/format.h>

#include "server/engine/server_errors.h"
#include "server/engine/sql_tokens.h"

namespace varn::server {
namespace {

// The name a token writes: a quoted name or a string without its quotes, a word as written.
std::string nameOf(std::string_view sql, const Token& t) {
  // The two kinds with quotes lose them and have doubled quotes halved: the string 'it''s' gives
  // it's. A word keeps its case.
  if (t.kind != TokenKind::QuotedName && t.kind != TokenKind::String) {
    return std::string(sql.substr(t.begin, t.end - t.begin));
  }
  const char quote = sql[t.begin];
  std::string out;
  const std::string_view inner = sql.substr(t.begin + 1, t.end - t.begin - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    // The first quote of a pair has just been copied; this steps over the second.
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return out;
}

Error unsupported(std::string_view what) {
  return serverError(kErrUnsupported, fmt::format("{} is not supported by this server", what));
}

// One tokenized statement. It holds a view of the SQL, so that text must outlive it and whatever
// text() returned. word(), punct() and name() answer false past the end, which lets the parsers
// look ahead without checking the length; at() and text() make no such check and need valid
// positions.
class Statement {
 public:
  explicit Statement(std::string_view sql) : sql_(sql), tokens_(tokenize(sql)) {
    n_ = tokens_.size();
    // One closing semicolon is left out of the count but stays in tokens_. A second one still
    // counts, and hasInnerSemicolon() finds it.
    if (n_ > 0 && isPunct(tokens_[n_ - 1], ";")) --n_;
  }

  bool word(std::size_t i, std::string_view w) const { return i < n_ && isWord(tokens_[i], w); }
  bool punct(std::size_t i, std::string_view p) const { return i < n_ && isPunct(tokens_[i], p); }
  bool name(std::size_t i) const { return i < n_ && isName(tokens_[i]); }
  std::size_t size() const { return n_; }
  const Token& at(std::size_t i) const { return tokens_[i]; }

  // The text of tokens [first, last), or empty.
  std::string_view text(std::size_t first, std::size_t last) const {
    if (first >= last) return {};
    return sql_.substr(tokens_[first].begin, tokens_[last - 1].end - tokens_[first].begin);
  }
  // A name with an optional schema before it ("S.T" or "T") at `i`: its end.
  std::size_t qualifiedName(std::size_t i) const {
    // For S.T at 2 the result is 5, for T alone it is 3, and 2 itself means that no name starts
    // there.
    if (!name(i)) return i;
    if (punct(i + 1, ".") && name(i + 2)) return i + 3;
    return i + 1;
  }
  std::size_t closing(std::size_t open) const {
    // `open` must be the position of a "(", which brings the depth to 1. When it is never closed
    // the result is n_, which callers recognize by comparing with size().
    int depth = 0;
    for (std::size_t i = open; i < n_; ++i) {
      if (isPunct(tokens_[i], "(")) ++depth;
      if (isPunct(tokens_[i], ")") && --depth == 0) return i;
    }
    return n_;
  }
  // The first token in [from, n) that is the word `w` outside parentheses, or n.
  std::size_t findTop(std::size_t from, std::string_view w) const {
    // Depth is counted from `from`, not from the start of the statement, so a search has to begin
    // outside the parentheses it should skip.
    int depth = 0;
    for (std::size_t i = from; i < n_; ++i) {
      if (isPunct(tokens_[i], "(")) ++depth;
      if (isPunct(tokens_[i], ")")) --depth;
      if (depth == 0 && isWord(tokens_[i], w)) return i;
    }
    return n_;
  }
  bool hasMarkers() const {
    for (std::size_t i = 0; i < n_; ++i) {
      const Token& t = tokens_[i];
      if (isPunct(t, "?") || ((isPunct(t, ":") || isPunct(t, "@")) && name(i + 1)) ||
          (t.kind == TokenKind::Word && t.upper.starts_with("$"))) {
        return true;
      }
    }
    return false;
  }
  std::string_view sql() const { return sql_; }
  bool hasInnerSemicolon() const {
    for (std::size_t i = 0; i < n_; ++i) {
      if (isPunct(tokens_[i], ";")) return true;
    }
    return false;
  }

 private:
  std::string_view sql_;
  std::vector<Token> tokens_;
  std::size_t n_;
};

// An optional alias after a table or source, [AS] name, unless the name is `stop`.
std::size_t alias(const Statement& s, std::size_t i, std::string_view stop, std::string& out) {
  // `out` is left alone when no alias is written. The test against `stop` keeps the USING of
  // "MERGE INTO T USING S" from being taken as the alias of T.
  if (s.word(i, "AS") && s.name(i + 1)) {
    out = std::string(s.text(i + 1, i + 2));
    return i + 2;
  }
  if (s.name(i) && !s.word(i, stop)) {
    out = std::string(s.text(i, i + 1));
    return i + 1;
  }
  return i;
}

// SET a = x, T.b = y: SQLite names the assigned columns without their table.
std::string assignments(const Statement& s, std::size_t first, std::size_t last) {
  std::string out;
  std::size_t from = first;
  int depth = 0;
  // The loop goes one past the end so that the last assignment is written too. Commas inside
  // parentheses do not separate: T.A = F(X, Y), B = 1 becomes A = F(X, Y), B = 1.
  for (std::size_t i = first; i <= last; ++i) {
    if (i < last && s.punct(i, "(")) ++depth;
    if (i < last && s.punct(i, ")")) --depth;
    if (i == last || (depth == 0 && s.punct(i, ","))) {
      std::size_t column = from;
      if (s.name(from) && s.punct(from + 1, ".") && s.name(from + 2) && s.punct(from + 3, "=")) {
        column = from + 2;
      }
      if (!out.empty()) out += ", ";
      out += s.text(column, i);
      from = i + 1;
    }
  }
  return out;
}

Result<DialectStatement> merge(const Statement& s) {
  // The source and the condition are copied into both the UPDATE and the INSERT, so one marker
  // could end up in two places and the caller's values would no longer line up.
  if (s.hasMarkers()) return unsupported("MERGE with parameter markers");
  std::size_t i = 2;
  const std::size_t targetEnd = s.qualifiedName(i);
  if (targetEnd == i) return serverError(kErrSyntax, "MERGE INTO needs a table");
  const std::string target(s.text(i, targetEnd));
  std::string targetAlias;
  i = alias(s, targetEnd, "USING", targetAlias);
  if (!s.word(i, "USING")) return serverError(kErrSyntax, "MERGE needs USING source");
  ++i;
  std::size_t sourceEnd;
  if (s.punct(i, "(")) {
    // An unclosed source makes closing() return size(), and the one added here takes it past the
    // end.
    sourceEnd = s.closing(i) + 1;
    if (sourceEnd > s.size()) return serverError(kErrSyntax, "MERGE: the source is not closed");
  } else {
    sourceEnd = s.qualifiedName(i);
    if (sourceEnd == i) return serverError(kErrSyntax, "MERGE needs USING source");
  }
  const std::string source(s.text(i, sourceEnd));
  std::string sourceAlias;
  i = alias(s, sourceEnd, "ON", sourceAlias);
  if (!s.word(i, "ON") || !s.punct(i + 1, "(")) {
    return serverError(kErrSyntax, "MERGE needs ON (condition)");
  }
  const std::size_t condClose = s.closing(i + 1);
  if (condClose >= s.size()) return serverError(kErrSyntax, "MERGE: ON ( is not closed");
  const std::string condition(s.text(i + 2, condClose));
  const std::string targetAs = targetAlias.empty() ? target : target + " AS " + targetAlias;
  const std::string sourceAs = sourceAlias.empty() ? source : source + " AS " + sourceAlias;

  std::string update, insert;
  i = condClose + 1;
  while (i < s.size()) {
    if (!s.word(i, "WHEN")) return serverError(kErrSyntax, "MERGE: WHEN expected");
    const bool matched = s.word(i + 1, "MATCHED");
    // THEN is the third word after WHEN MATCHED and the fourth after WHEN NOT MATCHED.
    const std::size_t then = matched ? i + 2 : i + 3;
    if (!matched && !(s.word(i + 1, "NOT") && s.word(i + 2, "MATCHED"))) {
      return serverError(kErrSyntax, "MERGE: WHEN [NOT] MATCHED expected");
    }
    if (!s.word(then, "THEN")) return serverError(kErrSyntax, "MERGE: THEN expected");
    const std::size_t end = s.findTop(then + 1, "WHEN");
    const std::size_t where = s.findTop(then + 1, "WHERE");
    // findTop() gives size() for a word that is absent, and `end` is never more than that, so
    // these comparisons hold only for a word inside this clause.
    if (where < end) return unsupported("MERGE with a WHERE in a WHEN clause");
    if (s.findTop(then + 1, "DELETE") < end) return unsupported("MERGE with DELETE");
    if (matched) {
      if (!s.word(then + 1, "UPDATE") || !s.word(then + 2, "SET") || then + 3 >= end) {
        return serverError(kErrSyntax, "MERGE: WHEN MATCHED THEN UPDATE SET expected");
      }
      update = fmt::format("UPDATE {} SET {} FROM {} WHERE {}", targetAs,
                           assignments(s, then + 3, end), sourceAs, condition);
    } else {
      if (!s.word(then + 1, "INSERT")) {
        return serverError(kErrSyntax, "MERGE: WHEN NOT MATCHED THEN INSERT expected");
      }
      std::size_t k = then + 2;
      std::string columns;
      if (s.punct(k, "(")) {
        const std::size_t close = s.closing(k);
        if (close >= end) return serverError(kErrSyntax, "MERGE: INSERT ( is not closed");
        columns = std::string(s.text(k, close + 1));
        k = close + 1;
      }
      // The parenthesis that closes VALUES must be the clause's last token. The INSERT below
      // relies on it when it takes the text from k + 2 to end - 1, the list without its
      // parentheses.
      if (!s.word(k, "VALUES") || !s.punct(k + 1, "(") || s.closing(k + 1) + 1 != end) {
        return serverError(kErrSyntax, "MERGE: INSERT needs VALUES (...)");
      }
      // The new row's values are selected from the source, so they can name its columns. INSERT
      // (ID) VALUES (S.ID) on T.ID = S.ID gives INSERT INTO T (ID) SELECT S.ID FROM S WHERE NOT
      // EXISTS (SELECT 1 FROM T WHERE T.ID = S.ID). The target's alias is used in the subquery,
      // where the condition needs it.
      insert = fmt::format(
          "INSERT INTO {}{} SELECT {} FROM {} WHERE NOT EXISTS (SELECT 1 FROM {} "
          "WHERE {})",
          target, columns.empty() ? "" : " " + columns, s.text(k + 2, end - 1), sourceAs, targetAs,
          condition);
    }
    i = end;
  }
  if (update.empty() && insert.empty()) return serverError(kErrSyntax, "MERGE needs WHEN clauses");
  // An INSERT alone goes first, since an empty second part means that there is none.
  if (update.empty()) return DialectStatement{insert, {}};
  // The UPDATE has to run first: rows the INSERT adds would meet the condition and be updated as
  // well.
  return DialectStatement{update, insert};
}

Result<std::optional<DialectStatement>> comment(const Statement& s) {
  // COMMENT ON TABLE t IS 'x' | COMMENT ON COLUMN t.c IS 'x'
  const bool column = s.word(2, "COLUMN");
  if (!column && !s.word(2, "TABLE")) return unsupported("COMMENT ON other than TABLE or COLUMN");
  std::size_t i = 3;
  std::size_t end = s.qualifiedName(i);
  // qualifiedName() reads two names at most, enough for T.C; S.T.C has a third. There the names
  // stand at 3, 5 and 7, `end` is 8, and the last two are the table and the column.
  if (column && s.punct(end, ".") && s.name(end + 1)) end += 2;
  std::vector<std::size_t> names;
  for (std::size_t k = i; k < end; k += 2) names.push_back(k);
  // The length is tested before at(end + 1) is read, which keeps that position within the
  // statement.
  if (names.empty() || (column && names.size() < 2) || !s.word(end, "IS") || end + 2 != s.size() ||
      s.at(end + 1).kind != TokenKind::String) {
    return serverError(kErrSyntax, column ? "COMMENT ON COLUMN table.column IS 'text' expected"
                                          : "COMMENT ON TABLE table IS 'text' expected");
  }
  // The literal is kept with its quotes and goes into the statement as written. An empty text is
  // stored as NULL through NULLIF, and a comment on the table itself has '' as its column name.
  const std::string text(s.text(end + 1, end + 2));
  const std::string table =
      nameOf(s.sql(), s.at(names[column ? names.size() - 2 : names.size() - 1]));
  if (!column) {
    return std::optional<DialectStatement>(DialectStatement{
        fmt::format("INSERT OR REPLACE INTO VARNLITE_COMMENTS(TABLE_NAME, COLUMN_NAME, COMMENTS) "
                    "VALUES(VARN_OBJECT_NAME({}), '', NULLIF({}, ''))",
                    quoteSqlText(table), text),
        {},
        table});
  }
  const std::string name = nameOf(s.sql(), s.at(names.back()));
  return std::optional<DialectStatement>(DialectStatement{
      fmt::format("INSERT OR REPLACE INTO VARNLITE_COMMENTS(TABLE_NAME, COLUMN_NAME, COMMENTS) "
                  "VALUES(VARN_OBJECT_NAME({0}, {1}), {1}, NULLIF({2}, ''))",
                  quoteSqlText(table), quoteSqlText(name), text),
      {},
      table});
}

}  // namespace

Result<std::optional<DialectStatement>> dialectStatement(std::string_view sql) {
  const Statement s(sql);
  using Out = std::optional<DialectStatement>;
  // The parts are run as a script: one statement, never one with another behind it.
  if (s.hasInnerSemicolon()) {
    // These are the openings that may be rewritten into scripts below. Other SQL with a semicolon
    // inside is not judged here and goes on to the tests that follow.
    if (s.word(0, "TRUNCATE") || s.word(0, "COMMENT") || s.word(0, "MERGE") ||
        (s.word(0, "CREATE") && s.word(1, "OR"))) {
      return serverError(kErrSyntax, "only one statement can be run at a time");
    }
  }
  if (s.word(0, "TRUNCATE")) {
    const std::size_t first = s.word(1, "TABLE") ? 2 : 1;
    const std::size_t end = s.qualifiedName(first);
    // Anything after the name, such as a second table or an option, is an error rather than being
    // dropped.
    if (end == first || end != s.size()) {
      return serverError(kErrSyntax, "TRUNCATE TABLE needs one table name");
    }
    return Out(DialectStatement{fmt::format("DELETE FROM {}", s.text(first, end)), {}});
  }
  if (s.word(0, "COMMENT") && s.word(1, "ON")) return comment(s);
  if (s.word(0, "MERGE") && s.word(1, "INTO")) {
    VARN_ASSIGN_OR_RETURN(DialectStatement m, merge(s));
    return Out(std::move(m));
  }
  if (s.word(0, "CREATE") && s.word(1, "SCHEMA")) {
    return unsupported("CREATE SCHEMA (a schema is an account's name: see --user)");
  }
  if (s.word(0, "CREATE") && s.word(1, "OR") && s.word(2, "REPLACE")) {
    if (!s.word(3, "VIEW")) return unsupported("CREATE OR REPLACE other than VIEW");
    const std::size_t end = s.qualifiedName(4);
    if (end == 4) return serverError(kErrSyntax, "CREATE OR REPLACE VIEW needs a name");
    if (s.hasMarkers()) return serverError(kErrSyntax, "a view cannot hold parameter markers");
    // SQLite reads a view's query only when it is used: read once here, so that a replacement
    // that cannot run fails, and leaves the view it would have replaced.
    const std::string_view name = s.text(4, end);
    // The text is cut from the name to the last counted token, so a closing semicolon is gone
    // before the test query is added: V AS SELECT 1; gives CREATE VIEW V AS SELECT 1; SELECT *
    // FROM V WHERE 0. WHERE 0 makes SQLite resolve the view without returning rows.
    return Out(DialectStatement{
        fmt::format("DROP VIEW IF EXISTS {}", name),
        fmt::format("CREATE VIEW {}; SELECT * FROM {} WHERE 0",
                    sql.substr(s.at(4).begin, s.at(s.size() - 1).end - s.at(4).begin), name)});
  }
  return Out();
}

}  // namespace varn::server
