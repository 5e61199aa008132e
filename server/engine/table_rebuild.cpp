/*
 * Plans a table rebuild as a script and runs it. tableRebuild changes nothing in the database: it
 * parses the ALTER TABLE, reads the table's CREATE TABLE text from the schema, edits that text by
 * token positions, and returns the script built around it, or an empty optional for SQL it leaves
 * alone. runTableRebuild then runs the script with foreign keys off, checks them if they were on,
 * and commits or rolls back. The script holds the definition, indexes and triggers as they were
 * when it was planned, so it has to run before the schema changes again.
 */
#include "server/engine/table_rebuild.h"

#include <vector>

#include <fmt/format.h>

#include "server/engine/column_declarations.h"
#include "server/engine/server_errors.h"
#include "server/engine/sql_tokens.h"
#include "server/engine/stored_cells.h"
#include "server/engine/table_keys.h"

namespace varn::server {
namespace {

// The name a word or quoted name writes.
std::string nameOf(std::string_view sql, const Token& t) {
  // An unquoted name is kept as written. A quoted one loses its outer quotes, and each doubled
  // quote inside becomes one: a""b gives a"b, the extra ++i skipping the second.
  if (t.kind != TokenKind::QuotedName) return std::string(sql.substr(t.begin, t.end - t.begin));
  std::string out;
  const std::string_view inner = sql.substr(t.begin + 1, t.end - t.begin - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
  }
  return out;
}

Error unsupported(std::string_view what) {
  return serverError(kErrUnsupported, fmt::format("{} is not supported by this server", what));
}

// The text of tokens [first, last) of `sql`.
std::string_view textOf(std::string_view sql, const std::vector<Token>& tokens, std::size_t first,
                        std::size_t last) {
  if (first >= last) return {};
  return sql.substr(tokens[first].begin, tokens[last - 1].end - tokens[first].begin);
}

// Gives `last` when the parenthesis is never closed. Callers that go on at closing(...) + 1 can
// then stand at last + 1, so they must test with < or clamp before using it as an end.
std::size_t closing(const std::vector<Token>& tokens, std::size_t open, std::size_t last) {
  int depth = 0;
  for (std::size_t i = open; i < last; ++i) {
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")") && --depth == 0) return i;
  }
  return last;
}

// A table's stored definition, split into the parts of its column list.
struct Definition {
  std::string sql;
  std::vector<Token> tokens;
  std::size_t close = 0;  // the column list's ")"
  struct Part {
    std::size_t first, last, comma;  // tokens; comma: the one before it, or `first`
  };
  std::vector<Part> parts;

  bool tableConstraint(const Part& p) const {
    const Token& t = tokens[p.first];
    return isWord(t, "CONSTRAINT") || isWord(t, "PRIMARY") || isWord(t, "UNIQUE") ||
           isWord(t, "CHECK") || isWord(t, "FOREIGN");
  }
};

Result<Definition> definitionOf(sqlite3* db, const std::string& table) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT sql FROM main.sqlite_schema WHERE type = 'table' AND name = ? COLLATE "
                     "NOCASE",
                     -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  Definition d;
  const bool found = stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW &&
                     sqlite3_column_text(stmt, 0) != nullptr;
  // SQLite's text lives only until the statement is finalized, so it is copied first. A failed
  // prepare leaves stmt null, which sqlite3_finalize accepts.
  if (found) d.sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  if (!found) return serverError(kErrNoObject, fmt::format("no such table: {}", table));
  d.tokens = tokenize(d.sql);
  std::size_t open = 0;
  while (open < d.tokens.size() && !isPunct(d.tokens[open], "(")) ++open;
  // Without any parenthesis `open` is tokens.size() and closing returns the same, so the one test
  // below catches that as well as an unclosed list.
  d.close = closing(d.tokens, open, d.tokens.size());
  if (d.close >= d.tokens.size()) {
    return serverError(kErrInternal, fmt::format("the definition of {} cannot be read", table));
  }
  std::size_t from = open + 1;
  int depth = 0;
  for (std::size_t k = open + 1; k <= d.close; ++k) {
    if (k < d.close && isPunct(d.tokens[k], "(")) ++depth;
    if (k < d.close && isPunct(d.tokens[k], ")")) --depth;
    if (k == d.close || (depth == 0 && isPunct(d.tokens[k], ","))) {
      // The first entry has no comma before it, so its `comma` is its own first token.
      if (k > from) d.parts.push_back({from, k, from == open + 1 ? from : from - 1});
      from = k + 1;
    }
  }
  return d;
}

// The column's definition with another type (and nullability), its checks made for that type.
Result<std::string> modifiedColumn(const Definition& d, const Definition::Part& column,
                                   std::string_view type, std::optional<bool> notNull) {
  const auto& t = d.tokens;
  std::size_t i = column.first + 1;
  while (i < column.last) {
    if (t[i].kind == TokenKind::Word && !startsColumnConstraint(t[i])) {
      ++i;
    } else if (isPunct(t[i], "(") && i > column.first + 1) {
      i = closing(t, i, column.last) + 1;
    } else {
      break;
    }
  }
  // The old constraints, without the checks of the old type and, as asked, its NOT NULL.
  std::string constraints;
  bool hasNotNull = false;
  for (std::size_t k = i; k < column.last;) {
    // Left in, the check made for the old type would go on binding the column after the change.
    if (isWord(t[k], "CHECK") && k + 2 < column.last && isPunct(t[k + 1], "(") &&
        isWord(t[k + 2], "VARN_FITS")) {
      k = closing(t, k + 1, column.last) + 1;
      continue;
    }
    if (isWord(t[k], "NOT") && k + 1 < column.last && isWord(t[k + 1], "NULL")) {
      hasNotNull = true;
      // An empty notNull equals neither true nor false, so a statement that says nothing about
      // NULL keeps the old NOT NULL; only an explicit NULL drops it.
      if (notNull == false) {
        k += 2;
        continue;
      }
    }
    std::size_t end = k + 1;
    // A parenthesized group is copied whole, so the NOT NULL inside CHECK (A IS NOT NULL) is not
    // taken for the column's own.
    if (isPunct(t[k], "(")) end = closing(t, k, column.last) + 1;
    constraints += ' ';
    constraints += textOf(d.sql, t, k, std::min(end, column.last));
    k = end;
  }
  if (notNull == true && !hasNotNull) constraints += " NOT NULL";
  // The column is wrapped in an ALTER TABLE that is never run, only passed through declareColumns,
  // and the prefix is then cut off by its length. This needs declareColumns to leave the prefix
  // unchanged.
  const std::string prefix = "ALTER TABLE T ADD ";
  const std::string declared = declareColumns(fmt::format(
      "{}{} {}{}", prefix, textOf(d.sql, t, column.first, column.first + 1), type, constraints));
  return declared.substr(prefix.size());
}

// DROP CONSTRAINT name: the definition without it.
Result<std::string> withoutConstraint(const Definition& d, const std::string& upperName,
                                      const std::string& table) {
  const auto& t = d.tokens;
  for (const auto& part : d.parts) {
    for (std::size_t k = part.first; k + 1 < part.last; ++k) {
      if (!isWord(t[k], "CONSTRAINT") || !isName(t[k + 1]) || t[k + 1].upper != upperName) {
        continue;
      }
      // In (A INT, CONSTRAINT K CHECK (A > 0)) the cut runs from the comma to the end of the entry
      // and leaves (A INT). Cutting the entry alone would leave a comma that SQLite rejects.
      if (d.tableConstraint(part) && k == part.first) {
        // The whole part, with the comma before it.
        return d.sql.substr(0, t[part.comma].begin) + d.sql.substr(t[part.last - 1].end);
      }
      // A column's constraint: up to the next one of the column.
      std::size_t end = k + 3;
      // The scan starts behind CONSTRAINT, the name and the constraint's first word, which would
      // itself stop it. In A INT CONSTRAINT K UNIQUE NOT NULL it stops at NOT, leaving A INT NOT
      // NULL.
      while (end < part.last) {
        if (isPunct(t[end], "(")) {
          end = closing(t, end, part.last) + 1;
          continue;
        }
        if (startsColumnConstraint(t[end])) break;
        ++end;
      }
      return d.sql.substr(0, t[k].begin) + d.sql.substr(t[std::min(end, part.last) - 1].end);
    }
  }
  return serverError(kErrNoObject,
                     fmt::format("no constraint {} on {} (a constraint declared with CONSTRAINT "
                                 "name can be dropped)",
                                 upperName, table));
}

// The indexes and triggers of a table, as made.
std::string dependentsOf(sqlite3* db, const std::string& table) {
  // Indexes SQLite makes itself for UNIQUE and PRIMARY KEY have no sql and come back with the new
  // table, so the query passes over them.
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(
      db,
      "SELECT sql FROM main.sqlite_schema WHERE tbl_name = ? COLLATE NOCASE AND type "
      "IN ('index', 'trigger') AND sql IS NOT NULL",
      -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  std::string out;
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    out += ";\n";
  }
  sqlite3_finalize(stmt);
  return out;
}

Status exec(sqlite3* db, const std::string& sql) {
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? okStatus() : Status(sqliteError(db, rc));
}

}  // namespace

Result<std::optional<TableRebuild>> tableRebuild(sqlite3* db, std::string_view sql) {
  const auto tokens = tokenize(sql);
  std::size_t n = tokens.size();
  if (n > 0 && isPunct(tokens[n - 1], ";")) --n;
  auto word = [&](std::size_t i, std::string_view w) { return i < n && isWord(tokens[i], w); };
  using Out = std::optional<TableRebuild>;
  if (!word(0, "ALTER") || !word(1, "TABLE") || n < 4 || !isName(tokens[2])) return Out();
  // The new definition is run as part of a script: it may hold no statement of its own.
  for (std::size_t k = 0; k < n; ++k) {
    if (isPunct(tokens[k], ";")) {
      return serverError(kErrSyntax, "only one statement can be run at a time");
    }
  }
  std::size_t i = 3;
  std::size_t nameToken = 2;
  if (i + 1 < n && isPunct(tokens[i], ".") && isName(tokens[i + 1])) {
    nameToken = i + 1;
    i += 2;
  }
  const std::string table = nameOf(sql, tokens[nameToken]);
  std::optional<std::string> changed;
  if (word(i, "MODIFY") || word(i, "ALTER")) {
    const bool modify = word(i, "MODIFY");
    std::size_t k = i + 1;
    if (word(k, "COLUMN")) ++k;
    std::size_t end = n;
    if (modify && k < n && isPunct(tokens[k], "(")) {
      // closing gives n for an unclosed list and less than n - 1 when text follows it; both are
      // refused. From here `end` is the closing parenthesis, so column and type are read only up
      // to it.
      end = closing(tokens, k, n);
      if (end != n - 1) return serverError(kErrSyntax, "MODIFY ( is not closed");
      ++k;
    }
    if (k >= end || !isName(tokens[k]))
      return serverError(kErrSyntax, "ALTER TABLE: a column name expected");
    const std::string column = tokens[k].upper;
    std::size_t typeFirst = k + 1;
    if (!modify) {
      if (word(typeFirst, "SET") && word(typeFirst + 1, "DATA")) typeFirst += 2;
      if (!word(typeFirst, "TYPE")) {
        return unsupported("ALTER TABLE ... ALTER COLUMN other than [SET DATA] TYPE");
      }
      ++typeFirst;
    }
    // In ALTER TABLE ITEMS MODIFY QTY NUMBER(10,2) NOT NULL the type is tokens 5 to 10, so
    // typeLast is 11; NOT NULL takes rest to 13, which is `end`.
    std::size_t typeLast = typeFirst;
    while (typeLast < end && !isWord(tokens[typeLast], "NOT") &&
           !isWord(tokens[typeLast], "NULL")) {
      if (isPunct(tokens[typeLast], "(")) {
        typeLast = closing(tokens, typeLast, end) + 1;
      } else {
        ++typeLast;
      }
    }
    std::optional<bool> notNull;
    std::size_t rest = typeLast;
    if (word(rest, "NOT") && word(rest + 1, "NULL")) {
      notNull = true;
      rest += 2;
    } else if (word(rest, "NULL")) {
      notNull = false;
      ++rest;
    }
    // typeLast at typeFirst means that no type was given. An unclosed parenthesis in the type
    // leaves typeLast, and so rest, at end + 1; text left after the NULL part leaves rest below
    // `end`.
    if (std::min(typeLast, end) == typeFirst || rest != end) {
      return serverError(kErrSyntax, "ALTER TABLE: MODIFY column type [NULL | NOT NULL] expected");
    }
    VARN_ASSIGN_OR_RETURN(Definition d, definitionOf(db, table));
    const Definition::Part* part = nullptr;
    for (const auto& p : d.parts) {
      if (!d.tableConstraint(p) && isName(d.tokens[p.first]) && d.tokens[p.first].upper == column) {
        part = &p;
      }
    }
    if (part == nullptr) {
      return serverError(kErrNoObject, fmt::format("no column {} in {}", column, table));
    }
    VARN_ASSIGN_OR_RETURN(
        std::string def,
        modifiedColumn(d, *part, textOf(sql, tokens, typeFirst, std::min(typeLast, end)), notNull));
    changed = d.sql.substr(0, d.tokens[part->first].begin) + def +
              d.sql.substr(d.tokens[part->last - 1].end);
  } else if (word(i, "ADD") &&
             (word(i + 1, "CONSTRAINT") || word(i + 1, "PRIMARY") || word(i + 1, "UNIQUE") ||
              word(i + 1, "FOREIGN") || word(i + 1, "CHECK"))) {
    VARN_ASSIGN_OR_RETURN(Definition d, definitionOf(db, table));
    // The constraint goes in before the column list's closing parenthesis. declareTableKeys then
    // gives the columns of an added primary key their NOT NULL, as for a new table.
    VARN_ASSIGN_OR_RETURN(
        changed, declareTableKeys(fmt::format("{}, {}{}", d.sql.substr(0, d.tokens[d.close].begin),
                                              textOf(sql, tokens, i + 1, n),
                                              d.sql.substr(d.tokens[d.close].begin))));
  } else if (word(i, "DROP") && word(i + 1, "CONSTRAINT") && i + 3 == n && isName(tokens[i + 2])) {
    VARN_ASSIGN_OR_RETURN(Definition d, definitionOf(db, table));
    VARN_ASSIGN_OR_RETURN(changed, withoutConstraint(d, tokens[i + 2].upper, table));
  } else if (word(i, "DROP") && (word(i + 1, "CONSTRAINT") || word(i + 1, "PRIMARY"))) {
    return unsupported("ALTER TABLE ... DROP other than DROP CONSTRAINT name");
  } else {
    return Out();
  }
  const std::string name = quotedName(table);
  TableRebuild r;
  r.table = table;
  r.placeholder = fmt::format("DELETE FROM main.{} WHERE 0", name);
  // The order matters: rows are set aside before the drop, and triggers are made only after the
  // rows are back, so the copying does not fire them. dependentsOf reads the schema now because
  // the drop takes indexes and triggers along. SELECT * pairs columns by position, which works
  // because the changes above keep their number and order.
  r.script = fmt::format(
      "DROP TABLE IF EXISTS temp.VARNLITE_REBUILD;\n"
      "CREATE TEMP TABLE VARNLITE_REBUILD AS SELECT * FROM main.{0};\n"
      "DROP TABLE main.{0};\n"
      "{1};\n"
      "INSERT INTO main.{0} SELECT * FROM temp.VARNLITE_REBUILD;\n"
      "DROP TABLE temp.VARNLITE_REBUILD;\n{2}",
      name, *changed, dependentsOf(db, table));
  return Out(std::move(r));
}

Status runTableRebuild(sqlite3* db, const TableRebuild& rebuild) {
  if (sqlite3_get_autocommit(db) == 0) {
    return unsupported(
        "ALTER TABLE that rebuilds a table (MODIFY, ALTER COLUMN, ADD or DROP "
        "CONSTRAINT) inside an open transaction");
  }
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA foreign_keys", -1, &stmt, nullptr);
  // Read before the switch below, so that enforcement is turned back on at the end only where it
  // was on.
  const bool foreignKeys =
      stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) != 0;
  sqlite3_finalize(stmt);
  VARN_TRY(exec(db, "PRAGMA foreign_keys = 0"));
  Status done = exec(db, "BEGIN IMMEDIATE");
  if (done.ok()) done = exec(db, rebuild.script);
  if (done.ok() && foreignKeys) {
    // What the rows refer to, and what refers to them, must still be there.
    sqlite3_prepare_v2(db, "PRAGMA foreign_key_check", -1, &stmt, nullptr);
    // The check gives one row for each broken reference, so the first is enough to fail the
    // change. Its first column names the table, and the message is built before finalize ends that
    // text's life.
    if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      done = serverError(kErrForeignKey,
                         fmt::format("FOREIGN KEY constraint violated: rows of {} break a foreign "
                                     "key after the change",
                                     reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
    }
    sqlite3_finalize(stmt);
  }
  if (done.ok()) done = exec(db, "COMMIT");
  // A failed BEGIN leaves no transaction, and after some errors SQLite has already rolled back, so
  // ROLLBACK runs only if one is still open. Its own result is ignored and `done` keeps the first
  // error.
  if (!done.ok() && sqlite3_get_autocommit(db) == 0) (void)exec(db, "ROLLBACK");
  if (foreignKeys) (void)exec(db, "PRAGMA foreign_keys = 1");
  return done;
}

}  // namespace varn::server
