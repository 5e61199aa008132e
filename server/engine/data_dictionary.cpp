#include "server/engine/data_dictionary.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "driver/util/strings.h"
#include "server/engine/composite_types.h"
#include "server/engine/literal_rewrite.h"
#include "server/engine/object_access.h"
#include "server/engine/procedures.h"
#include "server/engine/server_errors.h"
#include "server/engine/sql_tokens.h"
#include "server/engine/sqlite_exec.h"
#include "server/engine/type_map.h"
#include "server/util/time_text.h"

namespace varn::server {
namespace {

Status run(sqlite3* db, const std::string& sql) {
  return execSql(db, sql, "data dictionary");
}

// The dictionary's own tables; the ownership tables are object_access.h's.
constexpr std::string_view kInternalTables = R"(
CREATE TABLE IF NOT EXISTS VARNLITE_STATS(TABLE_NAME TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
  NUM_ROWS BIGINT, LAST_ANALYZED DATETIME(0));
CREATE TABLE IF NOT EXISTS VARNLITE_COMMENTS(TABLE_NAME TEXT NOT NULL COLLATE NOCASE,
  COLUMN_NAME TEXT NOT NULL COLLATE NOCASE, COMMENTS VARCHAR(4000),
  PRIMARY KEY(TABLE_NAME, COLUMN_NAME));
CREATE TABLE IF NOT EXISTS VARNLITE_CREATED(NAME TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
  CREATED DATETIME(0));
CREATE TABLE IF NOT EXISTS VARNLITE_ACCOUNTS(USERNAME VARCHAR(128) NOT NULL COLLATE NOCASE
  PRIMARY KEY, CREATED DATETIME(0));
CREATE TABLE IF NOT EXISTS VARNLITE_DICTIONARY(NAME TEXT NOT NULL COLLATE NOCASE PRIMARY KEY);
DROP TABLE IF EXISTS VARNLITE_ROUTINES;
DROP TABLE IF EXISTS VARNLITE_ARGUMENTS;
DROP TABLE IF EXISTS VARNLITE_TYPES;
CREATE TABLE VARNLITE_ROUTINES(OWNER VARCHAR(128), OBJECT_NAME VARCHAR(128),
  OBJECT_TYPE VARCHAR(16));
CREATE TABLE VARNLITE_ARGUMENTS(OWNER VARCHAR(128), OBJECT_NAME VARCHAR(128),
  ARGUMENT_NAME VARCHAR(128), POSITION INT, DATA_TYPE VARCHAR(128), IN_OUT VARCHAR(8));
CREATE TABLE VARNLITE_TYPES(OWNER VARCHAR(128), TYPE_NAME VARCHAR(128), TYPECODE VARCHAR(32));
)";

// Objects the dictionary does not list: its own tables and views, SQLite's, and the catalogue.
// A user's table may be called USER_SETTINGS: the dictionary's own names are matched exactly.
constexpr std::array<std::string_view, 15> kFamilies = {
    "TABLES",      "TAB_COLUMNS",  "VIEWS",        "INDEXES",    "IND_COLUMNS",
    "CONSTRAINTS", "CONS_COLUMNS", "SEQUENCES",    "PROCEDURES", "ARGUMENTS",
    "TYPES",       "TAB_COMMENTS", "COL_COMMENTS", "OBJECTS",    "SEGMENTS"};

// The test for SQLITE_AUTOINDEX_ must come before the SQLITE_ prefix, or the indexes SQLite makes
// for keys and unique constraints would vanish from the lists. USER_TABLES is internal because
// TABLES is in kFamilies, while USER_SETTINGS is not. A view added to this dictionary must be
// matched here, or it is listed as if it were a user's object.
bool internalName(std::string_view name) {
  const std::string upper = toUpper(name);
  if (upper.starts_with("SQLITE_AUTOINDEX_")) return false;
  for (std::string_view prefix : {"VARNLITE_", "SQLITE_", "V$"}) {
    if (upper.starts_with(prefix)) return true;
  }
  for (std::string_view prefix : {"DBA_", "ALL_", "USER_"}) {
    if (!upper.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(upper).substr(prefix.size());
    if (std::find(kFamilies.begin(), kFamilies.end(), rest) != kFamilies.end()) return true;
  }
  for (std::string_view fixed :
       {"DUAL", "DBA_DATA_FILES", "DBA_FREE_SPACE", "DBA_USERS", "ALL_USERS"}) {
    if (upper == fixed) return true;
  }
  return false;
}

// How each family names the owner, and the object a grant names.
struct Family {
  std::string_view name;
  // Must be a column of `select`: the ALL_ and USER_ views compare it with VARN_USER(), which is
  // in upper case, so its values have to be in upper case too.
  std::string_view ownerColumn;
  // Compared with the names in VARNLITE_GRANTS. For the index families it is the table, so a grant
  // on a table also shows its indexes in the ALL_ views.
  std::string_view objectColumn;
  // Columns the USER_ view leaves out besides the owner.
  std::vector<std::string_view> userOmits;
  // The DBA_ view's whole query. Its first SELECT has to name each column with AS, since columnsOf
  // reads the names from there; later UNION ALL parts only have to keep the same order.
  std::string select;
};

// Returns an SQL expression, not an owner: `nameExpr` is pasted in unquoted, as a column such as
// t.name. An object without a row in VARNLITE_OWNERS belongs to SYSDBA.
std::string ownerOf(std::string_view nameExpr) {
  return fmt::format(
      "upper(coalesce((SELECT o.OWNER FROM VARNLITE_OWNERS o WHERE o.NAME = {}), 'SYSDBA'))",
      nameExpr);
}

constexpr std::string_view kListed = "NOT VARN_INTERNAL_OBJECT({}.name)";

// listed("t") gives `NOT VARN_INTERNAL_OBJECT(t.name)`, a condition to place after WHERE.
std::string listed(std::string_view alias) {
  return fmt::format(fmt::runtime(kListed), alias);
}

std::vector<Family> families(const std::string& tablespace) {
  const std::string ts = quoteSqlText(tablespace);
  const std::string tableOwner = ownerOf("t.name");
  // An index with no owner of its own takes its table's owner, and through that expression falls
  // back to SYSDBA.
  const std::string indexOwner = fmt::format(
      "upper(coalesce((SELECT o.OWNER FROM VARNLITE_OWNERS o WHERE o.NAME = il.name), "
      "{}))",
      tableOwner);
  std::vector<Family> f;
  // The LEFT JOIN keeps a table that was never analysed, with NULL in NUM_ROWS and LAST_ANALYZED.
  f.push_back(
      {"TABLES",
       "OWNER",
       "TABLE_NAME",
       {},
       fmt::format("SELECT {0} AS OWNER, upper(t.name) AS TABLE_NAME, {1} AS TABLESPACE_NAME, "
                   "'VALID' AS STATUS, s.NUM_ROWS AS NUM_ROWS, s.LAST_ANALYZED AS LAST_ANALYZED "
                   "FROM sqlite_schema t LEFT JOIN VARNLITE_STATS s ON s.TABLE_NAME = t.name "
                   "WHERE t.type = 'table' AND {2}",
                   tableOwner, ts, listed("t"))});
  // One row per column of each table or view. VARN_COLUMN_TYPE is asked four times, once for each
  // part of the declared type. SQLite numbers columns from 0, so cid + 1 makes the first column
  // COLUMN_ID 1.
  f.push_back(
      {"TAB_COLUMNS",
       "OWNER",
       "TABLE_NAME",
       {},
       fmt::format(
           "SELECT {0} AS OWNER, upper(t.name) AS TABLE_NAME, upper(c.name) AS COLUMN_NAME, "
           "VARN_COLUMN_TYPE(c.type, 0) AS DATA_TYPE, VARN_COLUMN_TYPE(c.type, 1) AS "
           "DATA_LENGTH, VARN_COLUMN_TYPE(c.type, 2) AS DATA_PRECISION, "
           "VARN_COLUMN_TYPE(c.type, 3) AS DATA_SCALE, CASE WHEN c.\"notnull\" THEN 'N' "
           "ELSE 'Y' END AS NULLABLE, c.dflt_value AS DATA_DEFAULT, c.cid + 1 AS COLUMN_ID, "
           "k.COMMENTS AS COMMENTS FROM sqlite_schema t JOIN pragma_table_info(t.name) c "
           "LEFT JOIN VARNLITE_COMMENTS k ON k.TABLE_NAME = t.name AND k.COLUMN_NAME = "
           "c.name WHERE t.type IN ('table', 'view') AND {1}",
           tableOwner, listed("t"))});
  f.push_back({"VIEWS",
               "OWNER",
               "VIEW_NAME",
               {},
               fmt::format("SELECT {0} AS OWNER, upper(t.name) AS VIEW_NAME, VARN_VIEW_TEXT(t.sql) "
                           "AS TEXT FROM sqlite_schema t WHERE t.type = 'view' AND {1}",
                           tableOwner, listed("t"))});
  f.push_back(
      {"INDEXES",
       "OWNER",
       "TABLE_NAME",
       {"TABLE_OWNER"},
       fmt::format("SELECT {0} AS OWNER, upper(il.name) AS INDEX_NAME, {1} AS TABLE_OWNER, "
                   "upper(t.name) AS TABLE_NAME, CASE WHEN il.\"unique\" THEN 'UNIQUE' ELSE "
                   "'NONUNIQUE' END AS UNIQUENESS FROM sqlite_schema t JOIN "
                   "pragma_index_list(t.name) il WHERE t.type = 'table' AND {2}",
                   indexOwner, tableOwner, listed("t"))});
  // One row for each column of each index. seqno starts at 0, so the first column gets position 1;
  // an index part that is an expression has no column name, and COLUMN_NAME is then NULL.
  f.push_back(
      {"IND_COLUMNS",
       "INDEX_OWNER",
       "TABLE_NAME",
       {"TABLE_OWNER"},
       fmt::format("SELECT {0} AS INDEX_OWNER, upper(il.name) AS INDEX_NAME, {1} AS TABLE_OWNER, "
                   "upper(t.name) AS TABLE_NAME, upper(ic.name) AS COLUMN_NAME, ic.seqno + 1 AS "
                   "COLUMN_POSITION FROM sqlite_schema t JOIN pragma_index_list(t.name) il JOIN "
                   "pragma_index_info(il.name) ic WHERE t.type = 'table' AND {2}",
                   indexOwner, tableOwner, listed("t"))});
  // Primary keys are named TABLE_PK, unique constraints by their declared name or after their
  // index, foreign keys
  // TABLE_FKn in declaration order, checks by their declared name or TABLE_CKn.
  const std::string checkNumbers =
      "(WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 64) SELECT n "
      "FROM k) k";
  // A unique constraint by its declared name, else its index's.
  const std::string uniqueName =
      "coalesce(VARN_UNIQUE_NAME(t.sql, (SELECT group_concat(x.name, ',') FROM (SELECT "
      "upper(name) AS name FROM pragma_index_info(il.name) ORDER BY seqno) x)), upper(il.name))";
  f.push_back(
      {"CONSTRAINTS",
       "OWNER",
       "TABLE_NAME",
       {},
       fmt::format(
           "SELECT {0} AS OWNER, upper(t.name) || '_PK' AS CONSTRAINT_NAME, 'P' AS "
           "CONSTRAINT_TYPE, upper(t.name) AS TABLE_NAME, NULL AS SEARCH_CONDITION, NULL AS "
           "R_OWNER, NULL AS R_CONSTRAINT_NAME, NULL AS DELETE_RULE FROM sqlite_schema t WHERE "
           "t.type = 'table' AND {1} AND EXISTS (SELECT 1 FROM pragma_table_info(t.name) c WHERE "
           "c.pk > 0) "
           "UNION ALL SELECT {0}, {4}, 'U', upper(t.name), NULL, NULL, NULL, NULL FROM "
           "sqlite_schema t JOIN pragma_index_list(t.name) il WHERE t.type = 'table' AND {1} AND "
           "il.origin = 'u' "
           "UNION ALL SELECT {0}, upper(t.name) || '_FK' || (f.id + 1), 'R', upper(t.name), NULL, "
           "{2}, upper(f.\"table\") || '_PK', f.on_delete FROM sqlite_schema t JOIN "
           "pragma_foreign_key_list(t.name) f WHERE t.type = 'table' AND {1} AND f.seq = 0 "
           "UNION ALL SELECT {0}, coalesce(VARN_TABLE_CHECK(t.sql, k.n, 1), upper(t.name) || "
           "'_CK' || k.n), 'C', upper(t.name), VARN_TABLE_CHECK(t.sql, k.n, 0), NULL, NULL, NULL "
           "FROM sqlite_schema t, {3} WHERE t.type = 'table' AND {1} AND VARN_TABLE_CHECK(t.sql, "
           "k.n, 0) IS NOT NULL",
           tableOwner, listed("t"), ownerOf("f.\"table\""), checkNumbers, uniqueName)});
  // The constraint names are built by the same expressions as in CONSTRAINTS; change both
  // together, or joins between the two views find nothing. Here every row of a foreign key is
  // wanted, so there is no test on f.seq. c.pk is already the position within the key, counted
  // from 1, and is 0 for columns outside it, while seqno and seq count from 0.
  f.push_back(
      {"CONS_COLUMNS",
       "OWNER",
       "TABLE_NAME",
       {},
       fmt::format(
           "SELECT {0} AS OWNER, upper(t.name) || '_PK' AS CONSTRAINT_NAME, upper(t.name) AS "
           "TABLE_NAME, upper(c.name) AS COLUMN_NAME, c.pk AS POSITION FROM sqlite_schema t JOIN "
           "pragma_table_info(t.name) c WHERE t.type = 'table' AND {1} AND c.pk > 0 "
           "UNION ALL SELECT {0}, {2}, upper(t.name), upper(ic.name), ic.seqno + 1 "
           "FROM sqlite_schema t JOIN pragma_index_list(t.name) il JOIN "
           "pragma_index_info(il.name) ic WHERE t.type = 'table' AND {1} AND il.origin = 'u' "
           "UNION ALL SELECT {0}, upper(t.name) || '_FK' || (f.id + 1), upper(t.name), "
           "upper(f.\"from\"), f.seq + 1 FROM sqlite_schema t JOIN "
           "pragma_foreign_key_list(t.name) f WHERE t.type = 'table' AND {1}",
           tableOwner, listed("t"), uniqueName)});
  // The limits follow from the direction: an increment of 5 shows the range 1 to
  // 9223372036854775807, an increment of -5 shows -9223372036854775807 to -1. LAST_NUMBER is the
  // stored NEXT_VALUE.
  f.push_back(
      {"SEQUENCES",
       "SEQUENCE_OWNER",
       "SEQUENCE_NAME",
       {},
       fmt::format("SELECT {0} AS SEQUENCE_OWNER, upper(s.NAME) AS SEQUENCE_NAME, CASE WHEN "
                   "s.INCREMENT > 0 THEN 1 ELSE -9223372036854775807 END AS MIN_VALUE, CASE WHEN "
                   "s.INCREMENT > 0 THEN 9223372036854775807 ELSE -1 END AS MAX_VALUE, "
                   "s.INCREMENT AS INCREMENT_BY, s.NEXT_VALUE AS LAST_NUMBER FROM "
                   "VARNLITE_SEQUENCES s",
                   ownerOf("s.NAME"))});
  // This family and the next two read tables that routineRows fills with the server's built-in
  // routines and types.
  f.push_back({"PROCEDURES",
               "OWNER",
               "OBJECT_NAME",
               {},
               "SELECT r.OWNER AS OWNER, r.OBJECT_NAME AS OBJECT_NAME, NULL AS PROCEDURE_NAME, "
               "r.OBJECT_TYPE AS OBJECT_TYPE FROM VARNLITE_ROUTINES r"});
  f.push_back({"ARGUMENTS",
               "OWNER",
               "OBJECT_NAME",
               {},
               "SELECT a.OWNER AS OWNER, a.OBJECT_NAME AS OBJECT_NAME, a.ARGUMENT_NAME AS "
               "ARGUMENT_NAME, a.POSITION AS POSITION, a.DATA_TYPE AS DATA_TYPE, a.IN_OUT AS "
               "IN_OUT FROM VARNLITE_ARGUMENTS a"});
  f.push_back({"TYPES",
               "OWNER",
               "TYPE_NAME",
               {},
               "SELECT y.OWNER AS OWNER, y.TYPE_NAME AS TYPE_NAME, y.TYPECODE AS TYPECODE FROM "
               "VARNLITE_TYPES y"});
  // Comments on tables and on columns share VARNLITE_COMMENTS. The condition on COLUMN_NAME picks
  // the table's own row; without it a table would appear once for each commented column.
  f.push_back(
      {"TAB_COMMENTS",
       "OWNER",
       "TABLE_NAME",
       {},
       fmt::format("SELECT {0} AS OWNER, upper(t.name) AS TABLE_NAME, upper(t.type) AS TABLE_TYPE, "
                   "k.COMMENTS AS COMMENTS FROM sqlite_schema t LEFT JOIN VARNLITE_COMMENTS k ON "
                   "k.TABLE_NAME = t.name AND k.COLUMN_NAME = '' WHERE t.type IN ('table', "
                   "'view') AND {1}",
                   tableOwner, listed("t"))});
  f.push_back(
      {"COL_COMMENTS",
       "OWNER",
       "TABLE_NAME",
       {},
       fmt::format("SELECT {0} AS OWNER, upper(t.name) AS TABLE_NAME, upper(c.name) AS "
                   "COLUMN_NAME, k.COMMENTS AS COMMENTS FROM sqlite_schema t JOIN "
                   "pragma_table_info(t.name) c LEFT JOIN VARNLITE_COMMENTS k ON k.TABLE_NAME = "
                   "t.name AND k.COLUMN_NAME = c.name WHERE t.type IN ('table', 'view') AND {1}",
                   tableOwner, listed("t"))});
  // The second test, on tbl_name, is needed for automatic indexes:
  // sqlite_autoindex_VARNLITE_STATS_1 passes the test on its own name, and only its table's name
  // keeps it out. Routines and types have no recorded creation time, so their CREATED is NULL.
  f.push_back(
      {"OBJECTS",
       "OWNER",
       "OBJECT_NAME",
       {},
       fmt::format(
           "SELECT {0} AS OWNER, upper(t.name) AS OBJECT_NAME, upper(t.type) AS OBJECT_TYPE, "
           "w.CREATED AS CREATED, 'VALID' AS STATUS FROM sqlite_schema t LEFT JOIN "
           "VARNLITE_CREATED w ON w.NAME = t.name WHERE t.type IN ('table', 'view', 'index') AND "
           "{1} AND NOT VARN_INTERNAL_OBJECT(t.tbl_name) "
           "UNION ALL SELECT {2}, upper(s.NAME), 'SEQUENCE', w.CREATED, 'VALID' FROM "
           "VARNLITE_SEQUENCES s LEFT JOIN VARNLITE_CREATED w ON w.NAME = s.NAME "
           "UNION ALL SELECT r.OWNER, r.OBJECT_NAME, r.OBJECT_TYPE, NULL, 'VALID' FROM "
           "VARNLITE_ROUTINES r "
           "UNION ALL SELECT y.OWNER, y.TYPE_NAME, 'TYPE', NULL, 'VALID' FROM VARNLITE_TYPES y",
           tableOwner, listed("t"), ownerOf("s.NAME"))});
  return f;
}

// Declared ahead because familyViews needs the column names to write the USER_ view.
std::string columnsOf(std::string_view select);

// The three views of one family, as statements that replace any view of those names.
std::vector<std::pair<std::string, std::string>> familyViews(const Family& f) {
  // The user is asked for each time the view is read, so one stored view serves all sessions.
  // SYSDBA gets every row; others get the rows they own and those whose object is granted to them
  // or to PUBLIC.
  const std::string all = fmt::format(
      "SELECT * FROM ({0}) WHERE VARN_USER() = 'SYSDBA' OR {1} = VARN_USER() OR EXISTS (SELECT 1 "
      "FROM VARNLITE_GRANTS g WHERE g.NAME = {2} AND g.GRANTEE IN (VARN_USER(), 'PUBLIC'))",
      f.select, f.ownerColumn, f.objectColumn);
  // A USER_ view shows one owner's rows, so the owner column is dropped, along with the family's
  // own omissions. For INDEXES both OWNER and TABLE_OWNER go.
  std::vector<std::string_view> omit = f.userOmits;
  omit.push_back(f.ownerColumn);
  std::string userColumns;
  const std::string columns = columnsOf(f.select);
  // The names compare equal only because columnsOf returns them in upper case with no spaces
  // around the commas, and the omitted names are written in upper case.
  for (const auto& column : split(columns, ',')) {
    if (std::find(omit.begin(), omit.end(), column) != omit.end()) continue;
    if (!userColumns.empty()) userColumns += ", ";
    userColumns += column;
  }
  const std::string user = fmt::format("SELECT {} FROM ({}) WHERE {} = VARN_USER()", userColumns,
                                       f.select, f.ownerColumn);
  return {{fmt::format("DBA_{}", f.name), f.select},
          {fmt::format("ALL_{}", f.name), all},
          {fmt::format("USER_{}", f.name), user}};
}

// The column names of a dictionary SELECT: each "AS NAME" of its first part, comma separated.
std::string columnsOf(std::string_view select) {
  // `SELECT upper(t.name) AS TABLE_NAME, t.type AS KIND FROM sqlite_schema t` gives
  // "TABLE_NAME,KIND".
  const auto tokens = tokenize(select);
  std::string out;
  int depth = 0;
  // Stops before the last token because the body looks one token ahead.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")")) --depth;
    // The depth test passes over a FROM inside a subquery, such as the one ownerOf writes, and an
    // AS inside CAST(... AS REAL). The first FROM outside parentheses ends the select list, so the
    // later parts of a UNION are never read.
    if (depth == 0 && isWord(tokens[i], "FROM")) break;
    if (depth == 0 && isWord(tokens[i], "AS") && tokens[i + 1].kind == TokenKind::Word) {
      if (!out.empty()) out += ',';
      out += tokens[i + 1].upper;
    }
  }
  return out;
}

// One query behind both V$SESSIONS and V$SESSION. SQLite looks up a view's tables when the view is
// used, not when it is created, so VARNLITE_LIVE_SESSIONS need not exist yet when the view is
// made.
constexpr const char* kSessionsView =
    "SELECT SESS_ID, USER_NAME, CURR_SCH, STATE, CLNT_HOST, CLNT_PORT, CREATE_TIME, SQL_TEXT, "
    "LAST_RECV_TIME, TRX_ID FROM VARNLITE_LIVE_SESSIONS";

// The whole database file is shown as one tablespace with one data file, numbered 0. Sizes come
// from SQLite's page counts: 100 pages of 4096 bytes give BYTES 409600.0 and BLOCKS 100. In
// DBA_SEGMENTS, rootpage > 0 leaves out virtual tables, which have no pages under their own name.
std::vector<std::pair<std::string, std::string>> storageViews(const std::string& tablespace) {
  const std::string ts = quoteSqlText(tablespace);
  constexpr std::string_view kFile = "(SELECT file FROM pragma_database_list WHERE name = 'main')";
  return {
      {"DBA_DATA_FILES",
       fmt::format("SELECT {0} AS FILE_NAME, 0 AS FILE_ID, {1} AS TABLESPACE_NAME, "
                   "CAST(p.page_count * z.page_size AS REAL) AS BYTES, p.page_count AS BLOCKS, "
                   "'AVAILABLE' AS STATUS, 'YES' AS AUTOEXTENSIBLE, 281474976710656 AS MAXBYTES, "
                   "1 AS INCREMENT_BY FROM pragma_page_count() p, pragma_page_size() z",
                   kFile, ts)},
      {"DBA_FREE_SPACE",
       fmt::format("SELECT {0} AS TABLESPACE_NAME, 0 AS FILE_ID, 0 AS BLOCK_ID, "
                   "CAST(f.freelist_count * z.page_size AS REAL) AS BYTES, f.freelist_count AS "
                   "BLOCKS FROM pragma_freelist_count() f, pragma_page_size() z",
                   ts)},
      {"DBA_SEGMENTS",
       fmt::format("SELECT {0} AS OWNER, upper(t.name) AS SEGMENT_NAME, upper(t.type) AS "
                   "SEGMENT_TYPE, {1} AS TABLESPACE_NAME, CAST(VARN_SEGMENT_PAGES(t.name) * "
                   "z.page_size AS REAL) AS BYTES, VARN_SEGMENT_PAGES(t.name) AS BLOCKS FROM "
                   "sqlite_schema t, pragma_page_size() z WHERE t.type IN ('table', 'index') AND "
                   "t.rootpage > 0 AND {2} AND NOT VARN_INTERNAL_OBJECT(t.tbl_name)",
                   ownerOf("t.name"), ts, listed("t"))},
      {"USER_SEGMENTS",
       "SELECT SEGMENT_NAME, SEGMENT_TYPE, TABLESPACE_NAME, BYTES, BLOCKS FROM DBA_SEGMENTS WHERE "
       "OWNER = VARN_USER()"},
      {"V$TABLESPACE",
       fmt::format("SELECT 0 AS ID, {} AS NAME, 1 AS TYPE$, 0 AS STATUS$, 1 AS FILE_NUM", ts)},
      {"V$DATAFILE",
       fmt::format("SELECT 0 AS GROUP_ID, 0 AS ID, {0} AS PATH, {1} AS TABLESPACE_NAME, "
                   "p.page_count AS TOTAL_SIZE, f.freelist_count AS FREE_SIZE, 'Y' AS AUTO_EXTEND, "
                   "1 AS NEXT_SIZE, 0 AS MAX_SIZE FROM pragma_page_count() p, "
                   "pragma_freelist_count() f",
                   kFile, ts)},
      {"V$SESSIONS", kSessionsView},
      {"V$SESSION", kSessionsView},
      {"DBA_USERS", "SELECT USERNAME AS USERNAME, CREATED AS CREATED FROM VARNLITE_ACCOUNTS"},
      {"ALL_USERS", "SELECT USERNAME AS USERNAME, CREATED AS CREATED FROM VARNLITE_ACCOUNTS"},
  };
}

// Plain INSERTs are enough because kInternalTables drops and recreates the three tables just
// before. Without that, each start would add every routine and type again, as these tables have no
// key.
std::string routineRows() {
  std::string sql;
  // Appends one argument row to `sql`. A parameter without a name is stored as NULL rather than as
  // text, which is how a function's result is shown.
  auto argument = [&sql](const std::string& routine, std::string_view name, int position,
                         std::string_view type, std::string_view inOut) {
    sql += fmt::format("INSERT INTO VARNLITE_ARGUMENTS VALUES('SYSDBA', {}, {}, {}, {}, {});\n",
                       quoteSqlText(routine),
                       name.empty() ? std::string("NULL") : quoteSqlText(toUpper(name)), position,
                       quoteSqlText(type), quoteSqlText(inOut));
  };
  for (const Procedure& p : builtinProcedures()) {
    sql += fmt::format("INSERT INTO VARNLITE_ROUTINES VALUES('SYSDBA', {}, {});\n",
                       quoteSqlText(p.name), p.function ? "'FUNCTION'" : "'PROCEDURE'");
    // A function's list starts with its result, so its parameters are numbered 0, 1, 2 and the
    // first real argument gets 1. A procedure has no result and starts at 1, so first arguments
    // have the same position in both.
    int position = p.function ? 0 : 1;
    for (const ParameterInfo& param : p.params) {
      const std::string_view inOut = param.ioType == kParamOut     ? "OUT"
                                     : param.ioType == kParamInOut ? "IN/OUT"
                                                                   : "IN";
      // A function's result is its first parameter: position 0, without a name.
      const bool result = p.function && position == 0;
      argument(p.name, result ? "" : param.name, position, param.type.typeName,
               result ? "OUT" : inOut);
      ++position;
    }
  }
  for (const CompositeType& t : builtinCompositeTypes()) {
    // A nonzero element code marks a collection; a type with 0 there is listed as an object.
    const bool collection = t.elementCode != 0;
    sql += fmt::format("INSERT INTO VARNLITE_TYPES VALUES('SYSDBA', {}, {});\n",
                       quoteSqlText(t.name), collection ? "'COLLECTION'" : "'OBJECT'");
  }
  return sql;
}

// Replaces a view of this name; a table of this name (the demo's, or one a seed script put in
// its place) stays, and so does the absence of a view made here once and dropped since (by a seed
// script that shapes the catalogue). VARNLITE_DICTIONARY lists the views made here, so a view new
// to this server is still made in an older file.
std::string replaceView(sqlite3* db, const std::string& name, const std::string& select) {
  // Only reads the database and returns the script to run later, so the decision rests on the
  // state before the script starts. VARNLITE_DICTIONARY must already exist. If the statement
  // cannot be prepared, the bind fails, the finalize does nothing, and the view is treated as new.
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT (SELECT type FROM main.sqlite_schema WHERE name = ?1 COLLATE NOCASE), "
                     "EXISTS (SELECT 1 FROM VARNLITE_DICTIONARY WHERE NAME = ?1)",
                     -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  std::string type;
  bool madeBefore = false;
  if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // The subquery gives NULL when nothing has this name, which leaves `type` empty.
    type = text != nullptr ? text : "";
    madeBefore = sqlite3_column_int(stmt, 1) != 0;
  }
  sqlite3_finalize(stmt);
  // Anything other than a view, such as a table, keeps the name. DROP VIEW on a table is an error
  // in SQLite even with IF EXISTS, and would stop the whole script.
  if (!type.empty() && type != "view") return {};
  // No object now, but recorded as made once: it was dropped on purpose and stays away.
  if (type.empty() && madeBefore) return {};
  // What is left is an existing view, which is replaced so that it follows this server's
  // definition, or a name never made before. OR IGNORE allows for the name being recorded by an
  // earlier start.
  return fmt::format(
      "DROP VIEW IF EXISTS \"{0}\";\nCREATE VIEW \"{0}\" AS {1};\n"
      "INSERT OR IGNORE INTO VARNLITE_DICTIONARY VALUES({2});\n",
      name, select, quoteSqlText(name));
}

// VARN_COLUMN_TYPE(declared, part): the declared type's name (0), length (1), precision (2) and
// scale (3), as the dictionary shows them.
void columnType(sqlite3_context* ctx, int, sqlite3_value** args) {
  // A view's column that is an expression can have no declared type; it is then mapped as VARCHAR.
  const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  const std::string declared = raw != nullptr ? raw : "";
  const DeclaredType d = splitDeclaredType(declared);
  const ColumnType mapped = mapDeclaredType(declared.empty() ? "VARCHAR" : declared);
  const bool decimal = mapped.typeName == "DECIMAL";
  const bool dateTime = mapped.code == types::kDatetime || mapped.code == types::kDatetimeTz ||
                        mapped.code == types::kTime || mapped.code == types::kTimeTz;
  switch (sqlite3_value_int(args[1])) {
    // The declared name is preferred to the mapped one, so users see the type as they wrote it.
    case 0: {
      const std::string name = d.base.empty() ? mapped.typeName : d.base;
      return sqlite3_result_text(ctx, name.c_str(), static_cast<int>(name.size()),
                                 SQLITE_TRANSIENT);
    }
    case 1:
      return sqlite3_result_int(ctx, mapped.precision);
    case 2:
      // Precision and scale are given only for a DECIMAL declared with a precision. With precision
      // 10 and no scale, part 2 gives 10 and part 3 gives 0; a bare DECIMAL gives NULL for both.
      if (decimal && d.precision) return sqlite3_result_int(ctx, *d.precision);
      return sqlite3_result_null(ctx);
    case 3:
      if (decimal && d.precision) return sqlite3_result_int(ctx, d.scale.value_or(0));
      // For the time types the scale is the one the mapping chose, so it is present even when the
      // declaration gave none.
      if (dateTime) return sqlite3_result_int(ctx, mapped.scale);
      return sqlite3_result_null(ctx);
    default:
      return sqlite3_result_null(ctx);
  }
}

void internalObject(sqlite3_context* ctx, int, sqlite3_value** args) {
  const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  // NULL counts as not internal.
  sqlite3_result_int(ctx, raw != nullptr && internalName(raw) ? 1 : 0);
}

// VARN_VIEW_TEXT(sql): the query of a CREATE VIEW statement.
void viewText(sqlite3_context* ctx, int, sqlite3_value** args) {
  const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  if (raw == nullptr) return sqlite3_result_null(ctx);
  const std::string_view sql(raw);
  const auto tokens = tokenize(sql);
  int depth = 0;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    // Parentheses are counted so that only the AS of the statement itself is found: in `CREATE
    // VIEW V(A, B) AS SELECT A AS X FROM T` the column list is passed over, and the result starts
    // at SELECT. Returning at the first match keeps the later `AS X` from being taken.
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")")) --depth;
    if (depth == 0 && isWord(tokens[i], "AS")) {
      const std::string text = withoutComparisonCasts(sql.substr(tokens[i + 1].begin));
      return sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
  sqlite3_result_null(ctx);
}

// VARN_TABLE_CHECK(sql, n, part): the n-th CHECK a CREATE TABLE statement declares (the type
// checks the server adds not counted): its condition (0) or its declared name (1), else NULL.
void tableCheck(sqlite3_context* ctx, int, sqlite3_value** args) {
  const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  if (raw == nullptr) return sqlite3_result_null(ctx);
  const std::string_view sql(raw);
  // Numbers start at 1. A number of 0 or below, or one past the last check, matches nothing and
  // gives NULL; the CONSTRAINTS view relies on that to drop numbers that are not used.
  const int wanted = sqlite3_value_int(args[1]);
  const bool namePart = sqlite3_value_int(args[2]) == 1;
  const auto tokens = tokenize(sql);
  int seen = 0;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!isWord(tokens[i], "CHECK") || !isPunct(tokens[i + 1], "(")) continue;
    std::size_t close = i + 1;
    int depth = 0;
    // Finds the parenthesis that closes the check, so a condition such as `(A > 0 AND (B IS NULL
    // OR B < A))` is taken whole.
    for (; close < tokens.size(); ++close) {
      if (isPunct(tokens[close], "(")) ++depth;
      if (isPunct(tokens[close], ")") && --depth == 0) break;
    }
    if (close >= tokens.size()) return sqlite3_result_null(ctx);
    // Skipped before counting, so that the numbers, and the _CKn names made from them, depend only
    // on the checks the user declared. The test on `close` keeps an empty pair of parentheses from
    // being looked into.
    if (i + 2 < close && isWord(tokens[i + 2], "VARN_FITS")) continue;
    if (++seen != wanted) continue;
    if (namePart) {
      // A declared name stands just before the word, as in CONSTRAINT QTY_OK CHECK (...), so the
      // keyword is two tokens back. Without a name the result is NULL, and the view falls back to
      // TABLE_CKn.
      if (i >= 2 && isWord(tokens[i - 2], "CONSTRAINT")) {
        const std::string& name = tokens[i - 1].upper;
        return sqlite3_result_text(ctx, name.c_str(), static_cast<int>(name.size()),
                                   SQLITE_TRANSIENT);
      }
      return sqlite3_result_null(ctx);
    }
    // The text between the outer parentheses, cut from the original statement so that case and
    // spacing stay: `CHECK ( Qty > 0 )` yields `Qty > 0` before the casts are removed.
    const std::string_view condition =
        sql.substr(tokens[i + 2].begin, tokens[close].begin - tokens[i + 2].begin);
    const std::string text = withoutComparisonCasts(trim(condition));
    return sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  sqlite3_result_null(ctx);
}

// VARN_UNIQUE_NAME(sql, columns): the declared name of the UNIQUE constraint of a CREATE TABLE
// statement on exactly `columns` (upper case, comma separated, in order), else NULL.
void uniqueName(sqlite3_context* ctx, int, sqlite3_value** args) {
  const auto* rawSql = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  const auto* rawColumns = reinterpret_cast<const char*>(sqlite3_value_text(args[1]));
  if (rawSql == nullptr || rawColumns == nullptr) return sqlite3_result_null(ctx);
  const std::string_view wanted(rawColumns);
  const auto tokens = tokenize(rawSql);
  std::size_t i = 0;
  while (i < tokens.size() && !isPunct(tokens[i], "(")) ++i;
  // `i` is now at the parenthesis that opens the table's definition, and depth counts only those
  // inside it. Depth 0 is therefore the level of columns and table constraints, and going below 0
  // means the definition has ended.
  int depth = 0;
  std::size_t partStart = i + 1;
  for (++i; i < tokens.size(); ++i) {
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")") && --depth < 0) break;
    // Remembers where the current column or constraint begins. The comma in DECIMAL(10,2) is at
    // depth 1 and does not start a new part.
    if (depth == 0 && isPunct(tokens[i], ",")) partStart = i + 1;
    // Only a named constraint is of interest. An unnamed UNIQUE is passed over, and the view then
    // uses the index's name.
    if (depth != 0 || !isWord(tokens[i], "CONSTRAINT") || i + 2 >= tokens.size() ||
        !isWord(tokens[i + 2], "UNIQUE")) {
      continue;
    }
    std::string columns;
    // If CONSTRAINT opens the part, it belongs to the table and lists its columns; otherwise it
    // follows a column's definition and covers that column alone.
    if (i == partStart) {
      // CONSTRAINT name UNIQUE (a, b)
      for (std::size_t k = i + 4; k < tokens.size() && !isPunct(tokens[k], ")"); ++k) {
        // Reading starts after CONSTRAINT, the name, UNIQUE and the parenthesis. `CONSTRAINT UQ
        // UNIQUE (a, b)` gives "A,B", the form in which the views pass the index's columns. The
        // order counts, so "B,A" is a different constraint.
        if (isPunct(tokens[k], ",")) continue;
        if (!columns.empty()) columns += ',';
        columns += tokens[k].upper;
      }
    } else {
      columns = tokens[partStart].upper;  // a column's own: col type CONSTRAINT name UNIQUE
    }
    if (columns == wanted) {
      const std::string& name = tokens[i + 1].upper;
      return sqlite3_result_text(ctx, name.c_str(), static_cast<int>(name.size()),
                                 SQLITE_TRANSIENT);
    }
  }
  sqlite3_result_null(ctx);
}

// VARN_SEGMENT_PAGES(name): the pages a table or index takes in the file. SQLite lets no view
// read dbstat, so the function does, as the server: the view that calls it decides what it shows.
void segmentPages(sqlite3_context* ctx, int, sqlite3_value** args) {
  // Held until the function returns, so it covers both the prepare, where SQLite consults an
  // authorizer, and the step. With no ObjectAccess registered, the query runs without it.
  std::optional<ObjectAccess::Internal> internal;
  if (auto* access = static_cast<ObjectAccess*>(sqlite3_user_data(ctx))) internal.emplace(*access);
  sqlite3* db = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* stmt = nullptr;
  // dbstat has one row per page, so the count is the number of pages. It exists only when SQLite
  // is built with it; otherwise the prepare fails and the size is shown as NULL. A name that
  // dbstat does not know gives 0.
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM dbstat WHERE name = ?", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(stmt);
    return sqlite3_result_null(ctx);
  }
  sqlite3_bind_value(stmt, 1, args[0]);
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    sqlite3_result_int64(ctx, sqlite3_column_int64(stmt, 0));
  } else {
    sqlite3_result_null(ctx);
  }
  sqlite3_finalize(stmt);
}

// Reads the string through the registered pointer on each call, so a change of user takes effect
// without registering again. Upper case matches what ownerOf produces.
void sessionUser(sqlite3_context* ctx, int, sqlite3_value**) {
  const auto* user = static_cast<const std::string*>(sqlite3_user_data(ctx));
  const std::string upper = toUpper(*user);
  sqlite3_result_text(ctx, upper.c_str(), static_cast<int>(upper.size()), SQLITE_TRANSIENT);
}

// VARN_OBJECT_NAME(table [, column]): the table's stored name, after checking that it (and the
// column) exist, for COMMENT ON.
void objectName(sqlite3_context* ctx, int argc, sqlite3_value** args) {
  const auto* table = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  // The function is registered for one and for two arguments. With one, args[1] must not be read;
  // ?2 then stays unbound, which SQLite treats as NULL, and the query checks the table alone.
  const auto* column =
      argc > 1 ? reinterpret_cast<const char*>(sqlite3_value_text(args[1])) : nullptr;
  sqlite3* db = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT t.name FROM main.sqlite_schema t WHERE t.name = ?1 COLLATE NOCASE AND "
                     "t.type IN ('table', 'view') AND (?2 IS NULL OR EXISTS (SELECT 1 FROM "
                     "pragma_table_info(t.name) c WHERE c.name = ?2 COLLATE NOCASE))",
                     -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, table != nullptr ? table : "", -1, SQLITE_TRANSIENT);
  if (column != nullptr) sqlite3_bind_text(stmt, 2, column, -1, SQLITE_TRANSIENT);
  if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    // Returns the name as spelled in the schema, whatever case the caller used. The value belongs
    // to the statement, so it must be copied into the result before the finalize below.
    sqlite3_result_value(ctx, sqlite3_column_value(stmt, 0));
  } else if (column != nullptr) {
    const std::string e = fmt::format("COMMENT ON COLUMN: no column {}.{}", table, column);
    // The error fails the statement that called the function, so nothing is stored for a name that
    // does not exist. SQLite copies the message, so the local string may go.
    sqlite3_result_error(ctx, e.c_str(), -1);
  } else {
    const std::string e =
        fmt::format("COMMENT ON TABLE: no table or view {}", table != nullptr ? table : "");
    sqlite3_result_error(ctx, e.c_str(), -1);
  }
  sqlite3_finalize(stmt);
}

// The name a token stands for: quotes are removed and doubled quotes inside become one, so
// `"A""B"` gives A"B and 'IT''S' gives IT'S. A bare word is returned as written, its case
// unchanged.
std::string nameText(std::string_view sql, const Token& t) {
  if (t.kind == TokenKind::QuotedName) {
    std::string out;
    const std::string_view inner = sql.substr(t.begin + 1, t.end - t.begin - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      // Steps over the second quote of a pair, which has already been written once.
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return out;
  }
  if (t.kind == TokenKind::String) {
    std::string out;
    const std::string_view inner = sql.substr(t.begin + 1, t.end - t.begin - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
  }
  return std::string(sql.substr(t.begin, t.end - t.begin));
}

}  // namespace

// Expects upper case. createDataDictionary asks this only for the storage views, and leaves these
// names alone when the demo catalogue is in use.
bool isFixtureCatalogueName(std::string_view upperName) {
  for (std::string_view name :
       {"DBA_TABLES", "DBA_DATA_FILES", "DBA_FREE_SPACE", "V$TABLESPACE", "V$DATAFILE"}) {
    if (upperName == name) return true;
  }
  return false;
}

// The order matters: the ownership and internal tables are created first because replaceView
// queries VARNLITE_DICTIONARY while the script is still being put together. Everything after that
// is collected in `sql` and run once at the end. It may be run again on an existing file: accounts
// keep their dates, and views are brought up to date.
Status createDataDictionary(sqlite3* db, const CatalogueSettings& settings) {
  VARN_TRY(createOwnershipTables(db));
  VARN_TRY(run(db, std::string(kInternalTables)));
  std::string sql = routineRows();
  const std::string now =
      formatLocalDateTime(std::chrono::system_clock::now(), settings.dbTimeZoneMinutes);
  // Removes accounts that are no longer configured and leaves the others, so their CREATED stays.
  // Accounts app and sysdba give NOT IN ('APP', 'SYSDBA').
  sql += "DELETE FROM VARNLITE_ACCOUNTS WHERE USERNAME NOT IN (";
  for (std::size_t i = 0; i < settings.accounts.size(); ++i) {
    sql += (i > 0 ? ", " : "") + quoteSqlText(toUpper(settings.accounts[i]));
  }
  // With no accounts configured, SYSDBA is the only one kept, and it is added below if absent.
  sql += settings.accounts.empty() ? "'SYSDBA');\n" : ");\n";
  for (const std::string& account : settings.accounts) {
    // OR IGNORE keeps the date of an account already recorded; only new ones get the current time.
    sql += fmt::format("INSERT OR IGNORE INTO VARNLITE_ACCOUNTS VALUES({}, {});\n",
                       quoteSqlText(toUpper(account)), quoteSqlText(now));
  }
  if (settings.accounts.empty()) {
    sql += fmt::format("INSERT OR IGNORE INTO VARNLITE_ACCOUNTS VALUES('SYSDBA', {});\n",
                       quoteSqlText(now));
  }
  const std::string tablespace =
      settings.defaultTablespace.empty() ? "MAIN" : settings.defaultTablespace;
  for (const Family& f : families(tablespace)) {
    for (const auto& [name, select] : familyViews(f)) sql += replaceView(db, name, select);
  }
  for (const auto& [name, select] : storageViews(tablespace)) {
    // Skipped before replaceView, so these names are not created even when nothing has them yet.
    if (settings.demoCatalogue && isFixtureCatalogueName(name)) continue;
    sql += replaceView(db, name, select);
  }
  return run(db, sql);
}

// SQLite functions belong to one connection, so this is called for each. `user` and `access` are
// kept as plain pointers with no destructor, so both objects must outlive the connection's use of
// the functions.
Status installDataDictionaryFunctions(sqlite3* db, const std::string* user, ObjectAccess* access) {
  struct Registration {
    const char* name;
    int arguments;
    int flags;
    void* data;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
  };
  // For functions whose result depends on their arguments alone; SQLite may then reuse a result
  // within a statement. Those that read the schema, the pages or the session's user are registered
  // without the flag, because their answers can change.
  constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  // SQLite takes a plain void*; sessionUser casts it back to const and only reads it.
  void* userData = const_cast<std::string*>(user);
  const Registration functions[] = {
      {"VARN_COLUMN_TYPE", 2, kPure, nullptr, columnType},
      {"VARN_INTERNAL_OBJECT", 1, kPure, nullptr, internalObject},
      {"VARN_VIEW_TEXT", 1, kPure, nullptr, viewText},
      {"VARN_TABLE_CHECK", 3, kPure, nullptr, tableCheck},
      {"VARN_UNIQUE_NAME", 2, kPure, nullptr, uniqueName},
      {"VARN_SEGMENT_PAGES", 1, SQLITE_UTF8, access, segmentPages},
      {"VARN_USER", 0, SQLITE_UTF8, userData, sessionUser},
      {"VARN_OBJECT_NAME", 1, SQLITE_UTF8, nullptr, objectName},
      {"VARN_OBJECT_NAME", 2, SQLITE_UTF8, nullptr, objectName},
  };
  for (const Registration& r : functions) {
    // The entry is identified by name and argument count together, which is why VARN_OBJECT_NAME
    // is registered twice. The first failure ends the loop, leaving the earlier functions
    // registered.
    if (sqlite3_create_function_v2(db, r.name, r.arguments, r.flags, r.data, r.function, nullptr,
                                   nullptr, nullptr) != SQLITE_OK) {
      return serverError(
          kErrInternal, fmt::format("data dictionary function {}: {}", r.name, sqlite3_errmsg(db)));
    }
  }
  return okStatus();
}

std::optional<std::string> analysedTable(std::string_view sql) {
  const auto tokens = tokenize(sql);
  // `n` leaves out one closing semicolon, so the tests for the end of the statement work with and
  // without it.
  std::size_t n = tokens.size();
  if (n > 0 && isPunct(tokens[n - 1], ";")) --n;
  auto word = [&](std::size_t i, std::string_view w) { return i < n && isWord(tokens[i], w); };
  std::optional<std::string> table;
  if (word(0, "ANALYZE") && word(1, "TABLE") && n > 2 && isName(tokens[2])) {
    // ANALYZE TABLE [schema.]name [COMPUTE STATISTICS]
    std::size_t name = 2;
    // A schema before the name is accepted and dropped: for ANALYZE TABLE APP.ORDERS the result is
    // ORDERS.
    if (n > 4 && isPunct(tokens[3], ".") && isName(tokens[4])) name = 4;
    std::size_t end = name + 1;
    if (word(end, "COMPUTE") && word(end + 1, "STATISTICS")) end += 2;
    // Anything left over means a form not handled here, and the caller gets nullopt.
    if (end != n) return std::nullopt;
    table = nameText(sql, tokens[name]);
  } else {
    // [CALL] DBMS_STATS.GATHER_TABLE_STATS('owner', 'table' ...)
    const std::size_t i = word(0, "CALL") ? 1 : 0;
    // In CALL DBMS_STATS.GATHER_TABLE_STATS('APP', 'ORDERS') `i` is 1, the owner is token 5 and
    // the table token 7. Without CALL each is one less. The length is tested first so that the
    // tokens read after it exist.
    if (i + 6 >= n || !word(i, "DBMS_STATS") || !isPunct(tokens[i + 1], ".") ||
        !word(i + 2, "GATHER_TABLE_STATS") || !isPunct(tokens[i + 3], "(") ||
        tokens[i + 4].kind != TokenKind::String || !isPunct(tokens[i + 5], ",") ||
        tokens[i + 6].kind != TokenKind::String) {
      return std::nullopt;
    }
    // Further arguments (sampling, degree...) change nothing here; the call ends the statement.
    int depth = 0;
    // Starts at the call's own opening parenthesis, so depth returns to 0 at its match.
    std::size_t close = i + 3;
    for (; close < n; ++close) {
      if (isPunct(tokens[close], "(")) ++depth;
      if (isPunct(tokens[close], ")") && --depth == 0) break;
    }
    // Also covers a call that is never closed: `close` is then n, and the statement is refused.
    if (close + 1 != n) return std::nullopt;
    table = nameText(sql, tokens[i + 6]);
  }
  return table;
}

std::optional<std::string> statisticsStatement(std::string_view sql) {
  // Turns either form into one INSERT that counts the rows at the time it runs; an empty table
  // still gives a row, with NUM_ROWS 0. The name is used twice, as a text for VARN_OBJECT_NAME,
  // which supplies the stored spelling, and as a quoted identifier to read from. OR REPLACE
  // overwrites the table's previous figures, as TABLE_NAME is the key.
  const std::optional<std::string> table = analysedTable(sql);
  if (!table) return std::nullopt;
  return fmt::format(
      "INSERT OR REPLACE INTO VARNLITE_STATS(TABLE_NAME, NUM_ROWS, LAST_ANALYZED) SELECT "
      "VARN_OBJECT_NAME({0}), count(*), SYSDATE() FROM {1}",
      quoteSqlText(*table), quotedName(*table));
}

// Compares the notes with the schema as it is now, so it needs no word of what changed. New
// objects get the current time and known ones keep theirs. Rows of dropped objects go, so a later
// table of the same name does not inherit old statistics or comments. The columns are declared
// NOCASE, so case makes no difference. Sequences are looked up separately because they are not in
// sqlite_schema.
Status noteSchemaChange(sqlite3* db) {
  return run(
      db,
      "INSERT OR IGNORE INTO VARNLITE_CREATED SELECT name, SYSDATE() FROM main.sqlite_schema "
      "WHERE type IN ('table', 'view', 'index');\n"
      "INSERT OR IGNORE INTO VARNLITE_CREATED SELECT NAME, SYSDATE() FROM "
      "VARNLITE_SEQUENCES;\n"
      "DELETE FROM VARNLITE_CREATED WHERE NAME NOT IN (SELECT name FROM main.sqlite_schema) "
      "AND NAME NOT IN (SELECT NAME FROM VARNLITE_SEQUENCES);\n"
      "DELETE FROM VARNLITE_STATS WHERE TABLE_NAME NOT IN (SELECT name FROM "
      "main.sqlite_schema);\n"
      "DELETE FROM VARNLITE_COMMENTS WHERE TABLE_NAME NOT IN (SELECT name FROM "
      "main.sqlite_schema);");
}

}  // namespace varn::server
