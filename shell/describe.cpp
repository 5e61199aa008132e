/*
 * Answers the shell's catalogue commands, either with a list of objects or with the full
 * description of each one that matches. describe turns the user's pattern into LIKE arguments,
 * runs a query through the caller's fetch and hands the cells to the ResultWriter as notes and
 * tables. The plain lists are driven by one table of queries, while d with a pattern finds the
 * matching objects first and calls describeRelation for each. Output is written as the queries
 * succeed, so an error part-way leaves the earlier part already written.
 */
#include "shell/describe.h"

#include <fmt/format.h>

#include <cctype>
#include <map>

namespace varn::shell {

namespace {

// All columns are declared VARCHAR, numbers and dates included, since the cells are handed on as
// text.
sql::ColumnType column(std::string name) {
  sql::ColumnType c;
  c.name = std::move(name);
  c.databaseTypeName = "VARCHAR";
  return c;
}

// A NULL cell and one past the row's end both read as empty text, so callers can index without
// checks but can't tell the two from a real empty value.
std::string text(const Cells& row, std::size_t i) {
  return i < row.size() && row[i] ? *row[i] : std::string();
}

// Keeps the writer's order of calls: begin with the columns, each row, then end with the count.
// names must follow the order of the cells in a row, as nothing here matches them up.
void writeTable(ResultWriter& out, const std::vector<std::string>& names, const Table& rows) {
  std::vector<sql::ColumnType> columns;
  for (const std::string& n : names) columns.push_back(column(n));
  out.begin(columns);
  for (const Cells& row : rows) out.row(row);
  out.end(static_cast<std::int64_t>(rows.size()));
}

// The lists: a query whose columns are the table's, and the pattern's two arguments.
struct Listing {
  std::string_view command;
  const char* title;
  const char* sql;
  std::vector<std::string> names;
};

// Each query binds the schema pattern first and the name pattern second, and selects as many
// columns as names lists. ESCAPE '\' is needed in each because namePattern puts a backslash before
// literal wildcards. A new entry is picked up by both isDescribeCommand and describe.
const std::vector<Listing>& listings() {
  static const std::vector<Listing> kListings = {
      {"d",
       "List of relations",
       "SELECT OWNER, OBJECT_NAME, LOWER(OBJECT_TYPE) FROM ALL_OBJECTS WHERE OBJECT_TYPE IN "
       "('TABLE', 'VIEW', 'SEQUENCE') AND OWNER LIKE ? ESCAPE '\\' AND OBJECT_NAME LIKE ? "
       "ESCAPE '\\' ORDER BY 1, 2",
       {"Schema", "Name", "Type"}},
      {"dt",
       "List of tables",
       "SELECT OWNER, TABLE_NAME, 'table', NUM_ROWS FROM ALL_TABLES WHERE OWNER LIKE ? ESCAPE "
       "'\\' AND TABLE_NAME LIKE ? ESCAPE '\\' ORDER BY 1, 2",
       {"Schema", "Name", "Type", "Rows"}},
      {"dv",
       "List of views",
       "SELECT OWNER, VIEW_NAME, 'view' FROM ALL_VIEWS WHERE OWNER LIKE ? ESCAPE '\\' AND "
       "VIEW_NAME LIKE ? ESCAPE '\\' ORDER BY 1, 2",
       {"Schema", "Name", "Type"}},
      {"di",
       "List of indexes",
       "SELECT OWNER, INDEX_NAME, 'index', TABLE_NAME, LOWER(UNIQUENESS) FROM ALL_INDEXES WHERE "
       "OWNER LIKE ? ESCAPE '\\' AND INDEX_NAME LIKE ? ESCAPE '\\' ORDER BY 1, 2",
       {"Schema", "Name", "Type", "Table", "Uniqueness"}},
      {"ds",
       "List of sequences",
       "SELECT SEQUENCE_OWNER, SEQUENCE_NAME, 'sequence', INCREMENT_BY, LAST_NUMBER FROM "
       "ALL_SEQUENCES WHERE SEQUENCE_OWNER LIKE ? ESCAPE '\\' AND SEQUENCE_NAME LIKE ? ESCAPE "
       "'\\' ORDER BY 1, 2",
       {"Schema", "Name", "Type", "Increment", "Last"}},
      {"df",
       "List of procedures and functions",
       "SELECT OWNER, OBJECT_NAME, LOWER(OBJECT_TYPE) FROM ALL_PROCEDURES WHERE OWNER LIKE ? "
       "ESCAPE '\\' AND OBJECT_NAME LIKE ? ESCAPE '\\' ORDER BY 1, 2",
       {"Schema", "Name", "Type"}},
      {"dT",
       "List of types",
       "SELECT OWNER, TYPE_NAME, TYPECODE FROM ALL_TYPES WHERE OWNER LIKE ? ESCAPE '\\' AND "
       "TYPE_NAME LIKE ? ESCAPE '\\' ORDER BY 1, 2",
       {"Schema", "Name", "Typecode"}},
  };
  return kListings;
}

// A type as the user declared it: VARCHAR(20), DECIMAL(38,10), INT.
std::string typeText(const Cells& row) {
  const std::string type = text(row, 1), length = text(row, 2), precision = text(row, 3),
                    scale = text(row, 4);
  // Precision wins over length: 38 and 10 give DECIMAL(38,10), while a scale of 0 or none gives
  // DECIMAL(38).
  if (!precision.empty()) {
    return scale.empty() || scale == "0" ? fmt::format("{}({})", type, precision)
                                         : fmt::format("{}({},{})", type, precision, scale);
  }
  // Length shows only for character, binary and bit types; an INT of length 4 stays INT.
  const bool sized = type.find("CHAR") != std::string::npos ||
                     type.find("BINARY") != std::string::npos || type == "BIT";
  return sized && !length.empty() ? fmt::format("{}({})", type, length) : type;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string list;
  for (const std::string& p : parts) list += (list.empty() ? "" : ", ") + p;
  return list;
}

// Takes the exact owner and name as the catalogue gave them, compared with = and not LIKE. A
// sequence or index returns early; a view shares the column listing with tables and ends after its
// definition, so indexes and constraints are read only for the rest.
Status describeRelation(const std::string& owner, const std::string& name, const std::string& kind,
                        const CatalogueFetch& fetch, ResultWriter& out) {
  const std::vector<sql::Value> args = {sql::Value(owner), sql::Value(name)};
  if (kind == "SEQUENCE") {
    VARN_ASSIGN_OR_RETURN(Table rows, fetch("SELECT MIN_VALUE, MAX_VALUE, INCREMENT_BY, "
                                            "LAST_NUMBER FROM ALL_SEQUENCES WHERE "
                                            "SEQUENCE_OWNER = ? AND SEQUENCE_NAME = ?",
                                            args));
    out.note(fmt::format("Sequence \"{}.{}\"", owner, name));
    writeTable(out, {"Minimum", "Maximum", "Increment", "Last"}, rows);
    return okStatus();
  }
  if (kind == "INDEX") {
    VARN_ASSIGN_OR_RETURN(
        Table rows,
        fetch("SELECT c.COLUMN_NAME, i.TABLE_OWNER, i.TABLE_NAME, i.UNIQUENESS FROM ALL_INDEXES "
              "i JOIN ALL_IND_COLUMNS c ON c.INDEX_OWNER = i.OWNER AND c.INDEX_NAME = "
              "i.INDEX_NAME WHERE i.OWNER = ? AND i.INDEX_NAME = ? ORDER BY c.COLUMN_POSITION",
              args));
    out.note(fmt::format("Index \"{}.{}\"", owner, name));
    Table columns;
    for (const Cells& r : rows) columns.push_back({r[0]});
    writeTable(out, {"Column"}, columns);
    // The table and uniqueness repeat on every row of the join, so the first is enough; with no
    // rows there is nothing to read them from.
    if (!rows.empty()) {
      out.note(fmt::format("{}, for table \"{}.{}\"\n",
                           text(rows[0], 3) == "UNIQUE" ? "unique" : "nonunique", text(rows[0], 1),
                           text(rows[0], 2)));
    }
    return okStatus();
  }
  VARN_ASSIGN_OR_RETURN(Table columns,
                        fetch("SELECT COLUMN_NAME, DATA_TYPE, DATA_LENGTH, DATA_PRECISION, "
                              "DATA_SCALE, NULLABLE, DATA_DEFAULT FROM ALL_TAB_COLUMNS WHERE "
                              "OWNER = ? AND TABLE_NAME = ? ORDER BY COLUMN_ID",
                              args));
  out.note(fmt::format("{} \"{}.{}\"", kind == "VIEW" ? "View" : "Table", owner, name));
  Table shown;
  for (const Cells& c : columns) {
    // A missing default or a nullable column becomes empty text, not NULL, so a writer that marks
    // NULL doesn't mark it here.
    shown.push_back({c[0], typeText(c),
                     text(c, 5) == "N" ? std::optional<std::string>("not null")
                                       : std::optional<std::string>(""),
                     c.size() > 6 && c[6] ? c[6] : std::optional<std::string>("")});
  }
  writeTable(out, {"Column", "Type", "Nullable", "Default"}, shown);
  if (kind == "VIEW") {
    VARN_ASSIGN_OR_RETURN(
        Table view, fetch("SELECT TEXT FROM ALL_VIEWS WHERE OWNER = ? AND VIEW_NAME = ?", args));
    if (!view.empty()) out.note("View definition:\n    " + text(view[0], 0) + "\n");
    return okStatus();
  }
  VARN_ASSIGN_OR_RETURN(
      Table indexes,
      fetch("SELECT i.INDEX_NAME, i.UNIQUENESS, c.COLUMN_NAME FROM ALL_INDEXES i JOIN "
            "ALL_IND_COLUMNS c ON c.INDEX_OWNER = i.OWNER AND c.INDEX_NAME = i.INDEX_NAME WHERE "
            "i.TABLE_OWNER = ? AND i.TABLE_NAME = ? ORDER BY i.INDEX_NAME, c.COLUMN_POSITION",
            args));
  std::vector<std::string> lines;
  // No step in the loop header: the inner loop moves i past all rows of one index. That works
  // because ORDER BY keeps them together, in column order, so rows (IX, A) and (IX, B) give one
  // line ending in (A, B).
  for (std::size_t i = 0; i < indexes.size();) {
    const std::string index = text(indexes[i], 0);
    std::vector<std::string> parts;
    const bool unique = text(indexes[i], 1) == "UNIQUE";
    for (; i < indexes.size() && text(indexes[i], 0) == index; ++i) {
      parts.push_back(text(indexes[i], 2));
    }
    lines.push_back(
        fmt::format("    \"{}\"{} ({})", index, unique ? " UNIQUE" : "", joined(parts)));
  }
  if (!lines.empty()) {
    out.note("Indexes:");
    for (const std::string& l : lines) out.note(l);
  }
  VARN_ASSIGN_OR_RETURN(
      Table keys,
      fetch("SELECT k.CONSTRAINT_NAME, k.CONSTRAINT_TYPE, k.SEARCH_CONDITION, k.R_OWNER, "
            "k.R_CONSTRAINT_NAME, k.DELETE_RULE, c.COLUMN_NAME FROM ALL_CONSTRAINTS k LEFT JOIN "
            "ALL_CONS_COLUMNS c ON c.OWNER = k.OWNER AND c.CONSTRAINT_NAME = k.CONSTRAINT_NAME "
            "WHERE k.OWNER = ? AND k.TABLE_NAME = ? ORDER BY k.CONSTRAINT_TYPE, "
            "k.CONSTRAINT_NAME, c.POSITION",
            args));
  // Lines are collected by constraint type first, since they are printed in another order than the
  // query returns.
  std::map<std::string, std::vector<std::string>> sections;
  for (std::size_t i = 0; i < keys.size();) {
    const std::string constraint = text(keys[i], 0);
    const std::string type = text(keys[i], 1);
    const Cells& first = keys[i];
    std::vector<std::string> parts;
    for (; i < keys.size() && text(keys[i], 0) == constraint; ++i) {
      // The LEFT JOIN keeps a constraint that has no column rows; its column name is then NULL and
      // is skipped.
      if (keys[i].size() > 6 && keys[i][6]) parts.push_back(*keys[i][6]);
    }
    std::string line = fmt::format("    \"{}\"", constraint);
    if (type == "P") {
      line += " PRIMARY KEY (" + joined(parts) + ")";
    } else if (type == "U") {
      line += " UNIQUE (" + joined(parts) + ")";
    } else if (type == "C") {
      line += " CHECK (" + text(first, 2) + ")";
    } else if (type == "R") {
      // A foreign key names only the constraint it points to, so each takes one more query for the
      // table and columns. If that finds nothing, the table shows as ? with an empty column list.
      VARN_ASSIGN_OR_RETURN(
          Table referenced,
          fetch("SELECT k.TABLE_NAME, c.COLUMN_NAME FROM ALL_CONSTRAINTS k LEFT JOIN "
                "ALL_CONS_COLUMNS c ON c.OWNER = k.OWNER AND c.CONSTRAINT_NAME = "
                "k.CONSTRAINT_NAME WHERE k.OWNER = ? AND k.CONSTRAINT_NAME = ? ORDER BY "
                "c.POSITION",
                {sql::Value(text(first, 3)), sql::Value(text(first, 4))}));
      std::vector<std::string> targets;
      for (const Cells& r : referenced) targets.push_back(text(r, 1));
      line += fmt::format(" FOREIGN KEY ({}) REFERENCES {}.{}({})", joined(parts), text(first, 3),
                          referenced.empty() ? "?" : text(referenced[0], 0), joined(targets));
      const std::string rule = text(first, 5);
      if (!rule.empty() && rule != "NO ACTION") line += " ON DELETE " + rule;
    }
    sections[type].push_back(line);
  }
  // Sets both the titles and the printing order. A type not listed here is collected above but
  // never printed.
  static const std::vector<std::pair<std::string, const char*>> kSections = {
      {"P", "Primary key:"},
      {"U", "Unique constraints:"},
      {"C", "Check constraints:"},
      {"R", "Foreign-key constraints:"}};
  for (const auto& [type, title] : kSections) {
    if (sections[type].empty()) continue;
    out.note(title);
    for (const std::string& l : sections[type]) out.note(l);
  }
  out.note("");
  return okStatus();
}

}  // namespace

// Unquoted text is upper-cased, with * and ? as wildcards; quoted text keeps its case and takes
// them literally. The first unquoted dot splits schema from name, so scott.emp* gives SCOTT and
// EMP%, and "a_b" gives a\_b. A later dot stays in the name.
NamePattern namePattern(std::string_view pattern) {
  NamePattern result;
  std::string current;
  bool quoted = false, sawDot = false;
  for (char c : pattern) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '.' && !quoted && !sawDot) {
      result.schema = current;
      current.clear();
      sawDot = true;
    } else if (quoted) {
      if (c == '%' || c == '_' || c == '\\') current += '\\';
      current += c;
    } else if (c == '*') {
      current += '%';
    } else if (c == '?') {
      current += '_';
    } else {
      if (c == '%' || c == '_' || c == '\\') current += '\\';
      current += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  // An empty name matches everything, so scott. covers the whole schema; a leading dot does the
  // same for the schema. With no dot, schema keeps NamePattern's own default.
  result.name = current.empty() ? "%" : current;
  if (sawDot && result.schema.empty()) result.schema = "%";
  return result;
}

bool isDescribeCommand(std::string_view name) {
  // One trailing + is dropped, here and in describe, so dt+ runs as dt.
  if (name.ends_with('+')) name.remove_suffix(1);
  if (name == "d" || name == "dn") return true;
  for (const Listing& l : listings()) {
    if (l.command == name) return true;
  }
  return false;
}

Status describe(std::string_view name, const std::optional<std::string>& pattern,
                const CatalogueFetch& fetch, ResultWriter& out) {
  if (name.ends_with('+')) name.remove_suffix(1);
  const NamePattern like = namePattern(pattern.value_or(""));
  // Schemas have no owner, so one pattern is bound and any schema part of it is ignored.
  if (name == "dn") {
    VARN_ASSIGN_OR_RETURN(Table rows,
                          fetch("SELECT USERNAME, CREATED FROM ALL_USERS WHERE USERNAME LIKE ? "
                                "ESCAPE '\\' ORDER BY 1",
                                {sql::Value(pattern ? like.name : std::string("%"))}));
    out.note("List of schemas");
    writeTable(out, {"Name", "Created"}, rows);
    return okStatus();
  }
  // Without a pattern, d falls through to its entry in listings and gives the plain list.
  if (name == "d" && pattern) {
    VARN_ASSIGN_OR_RETURN(
        Table objects,
        fetch("SELECT OWNER, OBJECT_NAME, OBJECT_TYPE FROM ALL_OBJECTS WHERE OBJECT_TYPE IN "
              "('TABLE', 'VIEW', 'INDEX', 'SEQUENCE') AND OWNER LIKE ? ESCAPE '\\' AND "
              "OBJECT_NAME LIKE ? ESCAPE '\\' ORDER BY 1, 2",
              {sql::Value(like.schema), sql::Value(like.name)}));
    // Finding nothing is an error here, while the lists below print an empty table.
    if (objects.empty()) {
      return Error::of(ErrorKind::Other, "no table, view, index or sequence matches " + *pattern);
    }
    for (const Cells& o : objects) {
      VARN_TRY(describeRelation(text(o, 0), text(o, 1), text(o, 2), fetch, out));
    }
    return okStatus();
  }
  for (const Listing& l : listings()) {
    if (l.command != name) continue;
    VARN_ASSIGN_OR_RETURN(Table rows,
                          fetch(l.sql, {sql::Value(like.schema), sql::Value(like.name)}));
    out.note(l.title);
    writeTable(out, l.names, rows);
    return okStatus();
  }
  return Error::of(ErrorKind::Other, "unknown command \\" + std::string(name));
}

}  // namespace varn::shell
