// The catalogue functions as queries over the server's data dictionary (the ALL_ views: what the
// session's account owns or was granted), shaped into the result columns ODBC defines. Search
// patterns travel as bound LIKE arguments, never inside the SQL text.
#include <cctype>

#include "odbc/impl.h"
#include "odbc/types.h"

namespace varn::odbc {

namespace {

using Rows = std::deque<std::vector<sql::Value>>;

// A filter of the query: `column LIKE ?` for a pattern, `column = ?` for a plain name; an absent
// or empty argument filters nothing.
struct Where {
  std::string sql;
  std::vector<sql::Value> args;

  void add(std::string_view column, const OptText& value, bool pattern) {
    if (!value || value->empty() || (pattern && *value == "%")) return;
    sql.append(" AND ").append(column).append(pattern ? " LIKE ? ESCAPE '\\'" : " = ?");
    args.emplace_back(*value);
  }
};

Result<Rows> fetchAll(Stmt& s, const std::string& sql, const std::vector<sql::Value>& args) {
  closeResult(s);
  Context ctx = startCall(s);
  Result<const sql::Querier*> q = querierFor(*s.dbc, &s, ctx);
  if (!q.ok()) {
    endCall(s);
    return q.error();
  }
  Result<sql::Rows> rows = (*q)->query(ctx, sql, args);
  if (!rows.ok()) {
    endCall(s);
    return rows.error();
  }
  Rows out;
  const std::size_t n = rows->columns().size();
  while (rows->next()) {
    std::vector<sql::Value> row(n);
    std::vector<sql::ScanTarget> targets;
    for (sql::Value& v : row) targets.emplace_back(&v);
    if (Status st = rows->scanInto(targets); !st.ok()) {
      endCall(s);
      return st.error();
    }
    out.push_back(std::move(row));
  }
  std::optional<Error> err = rows->err();
  endCall(s);
  if (err) return *err;
  return out;
}

SQLRETURN failed(Stmt& s, const Error& e) {
  afterFailure(*s.dbc, e);
  return s.diag.error(e);
}

ColumnInfo col(std::string name, SQLSMALLINT sqlType) {
  ColumnInfo c;
  c.name = std::move(name);
  c.sqlType = sqlType;
  c.typeName = sqlType == SQL_SMALLINT ? "SMALLINT" : sqlType == SQL_INTEGER ? "INT" : "VARCHAR";
  c.size = sqlType == SQL_SMALLINT ? 5 : sqlType == SQL_INTEGER ? 10 : 128;
  c.nullable = SQL_NULLABLE;
  return c;
}

std::vector<ColumnInfo> cols(std::initializer_list<std::pair<const char*, SQLSMALLINT>> shape) {
  std::vector<ColumnInfo> out;
  for (const auto& [name, type] : shape) out.push_back(col(name, type));
  return out;
}

constexpr SQLSMALLINT V = SQL_VARCHAR;
constexpr SQLSMALLINT S = SQL_SMALLINT;
constexpr SQLSMALLINT I = SQL_INTEGER;

std::string textOf(const sql::Value& v) {
  std::string out;
  if (!sql::scan_detail::isNull(v)) (void)sql::scan_detail::assignText(v, out);
  return out;
}

std::optional<std::int64_t> numberOf(const sql::Value& v) {
  if (sql::scan_detail::isNull(v)) return std::nullopt;
  auto n = sql::scan_detail::signedIn(v, INT64_MIN, INT64_MAX, "int64");
  if (!n.ok()) return std::nullopt;
  return *n;
}

sql::Value num(std::optional<std::int64_t> n) {
  return n ? sql::Value(*n) : sql::Value();
}

// The ODBC description of a dictionary column's declared type.
ColumnInfo typeOf(const sql::Value& name, const sql::Value& length, const sql::Value& precision,
                  const sql::Value& scale) {
  sql::ColumnType t;
  t.databaseTypeName = textOf(name);
  t.length = numberOf(length);
  t.precision = numberOf(precision);
  t.scale = numberOf(scale);
  return describeColumn(t);
}

sql::Value radixOf(SQLSMALLINT sqlType) {
  if (sqlType == SQL_REAL || sqlType == SQL_DOUBLE) return sql::Value(std::int64_t{2});
  if (isUnsigned(sqlType)) return sql::Value();
  return sql::Value(std::int64_t{10});
}

std::vector<std::string> tableTypes(const std::string& list) {
  std::vector<std::string> out;
  std::string item;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ',') {
      while (!item.empty() && item.back() == ' ') item.pop_back();
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else if (list[i] != '\'' && !(item.empty() && list[i] == ' ')) {
      item.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(list[i]))));
    }
  }
  return out;
}

}  // namespace

SQLRETURN tables(Stmt& s, const OptText& catalog, const OptText& schema, const OptText& table,
                 const OptText& types) {
  std::vector<ColumnInfo> columns = cols(
      {{"TABLE_CAT", V}, {"TABLE_SCHEM", V}, {"TABLE_NAME", V}, {"TABLE_TYPE", V}, {"REMARKS", V}});
  const auto blank = [](const OptText& t) { return !t || t->empty(); };
  Rows out;
  // The enumerations ODBC defines: catalogs (the server has none), schemas, table types.
  if (catalog && *catalog == SQL_ALL_CATALOGS && blank(schema) && blank(table)) {
    holdResult(s, std::move(columns), std::move(out));
    return SQL_SUCCESS;
  }
  if (schema && *schema == SQL_ALL_SCHEMAS && blank(catalog) && blank(table)) {
    Result<Rows> users = fetchAll(s, "SELECT USERNAME FROM ALL_USERS ORDER BY USERNAME", {});
    if (!users.ok()) return failed(s, users.error());
    for (auto& r : *users)
      out.push_back({sql::Value(), r[0], sql::Value(), sql::Value(), sql::Value()});
    holdResult(s, std::move(columns), std::move(out));
    return SQL_SUCCESS;
  }
  if (types && *types == SQL_ALL_TABLE_TYPES && blank(catalog) && blank(schema) && blank(table)) {
    for (const char* t : {"TABLE", "VIEW"}) {
      out.push_back({sql::Value(), sql::Value(), sql::Value(), sql::Value(t), sql::Value()});
    }
    holdResult(s, std::move(columns), std::move(out));
    return SQL_SUCCESS;
  }
  Where where;
  where.add("OWNER", schema, true);
  where.add("TABLE_NAME", table, true);
  if (types && !types->empty() && *types != SQL_ALL_TABLE_TYPES) {
    const std::vector<std::string> wanted = tableTypes(*types);
    if (wanted.empty()) {
      holdResult(s, std::move(columns), std::move(out));
      return SQL_SUCCESS;
    }
    where.sql.append(" AND TABLE_TYPE IN (");
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      where.sql.append(i ? ", ?" : "?");
      where.args.emplace_back(wanted[i]);
    }
    where.sql.append(")");
  }
  Result<Rows> rows =
      fetchAll(s,
               "SELECT OWNER, TABLE_NAME, TABLE_TYPE, COMMENTS FROM ALL_TAB_COMMENTS "
               "WHERE 1 = 1" +
                   where.sql + " ORDER BY TABLE_TYPE, OWNER, TABLE_NAME",
               where.args);
  if (!rows.ok()) return failed(s, rows.error());
  for (auto& r : *rows) out.push_back({sql::Value(), r[0], r[1], r[2], r[3]});
  holdResult(s, std::move(columns), std::move(out));
  return SQL_SUCCESS;
}

SQLRETURN columns(Stmt& s, const OptText&, const OptText& schema, const OptText& table,
                  const OptText& column) {
  std::vector<ColumnInfo> columns = cols({{"TABLE_CAT", V},
                                          {"TABLE_SCHEM", V},
                                          {"TABLE_NAME", V},
                                          {"COLUMN_NAME", V},
                                          {"DATA_TYPE", S},
                                          {"TYPE_NAME", V},
                                          {"COLUMN_SIZE", I},
                                          {"BUFFER_LENGTH", I},
                                          {"DECIMAL_DIGITS", S},
                                          {"NUM_PREC_RADIX", S},
                                          {"NULLABLE", S},
                                          {"REMARKS", V},
                                          {"COLUMN_DEF", V},
                                          {"SQL_DATA_TYPE", S},
                                          {"SQL_DATETIME_SUB", S},
                                          {"CHAR_OCTET_LENGTH", I},
                                          {"ORDINAL_POSITION", I},
                                          {"IS_NULLABLE", V}});
  Where where;
  where.add("OWNER", schema, true);
  where.add("TABLE_NAME", table, true);
  where.add("COLUMN_NAME", column, true);
  Result<Rows> rows = fetchAll(
      s,
      "SELECT OWNER, TABLE_NAME, COLUMN_NAME, DATA_TYPE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE, "
      "NULLABLE, COMMENTS, DATA_DEFAULT, COLUMN_ID FROM ALL_TAB_COLUMNS WHERE 1 = 1" +
          where.sql + " ORDER BY OWNER, TABLE_NAME, COLUMN_ID",
      where.args);
  if (!rows.ok()) return failed(s, rows.error());
  Rows out;
  for (auto& r : *rows) {
    const ColumnInfo t = typeOf(r[3], r[4], r[5], r[6]);
    const bool nullable = textOf(r[7]) != "N";
    const bool datetime =
        t.sqlType == SQL_TYPE_DATE || t.sqlType == SQL_TYPE_TIME || t.sqlType == SQL_TYPE_TIMESTAMP;
    const bool exact = t.sqlType == SQL_DECIMAL || t.sqlType == SQL_NUMERIC || datetime;
    out.push_back(
        {sql::Value(), r[0], r[1], r[2], sql::Value(std::int64_t{t.sqlType}), r[3],
         sql::Value(static_cast<std::int64_t>(t.size)),
         sql::Value(static_cast<std::int64_t>(octetLength(t))),
         exact ? sql::Value(std::int64_t{t.digits}) : sql::Value(), radixOf(t.sqlType),
         sql::Value(std::int64_t{nullable ? SQL_NULLABLE : SQL_NO_NULLS}), r[8], r[9],
         sql::Value(std::int64_t{datetime ? SQL_DATETIME : t.sqlType}),
         datetime ? sql::Value(std::int64_t{t.sqlType - 90}) : sql::Value(),
         isCharacter(t.sqlType) ? sql::Value(static_cast<std::int64_t>(t.size)) : sql::Value(),
         r[10], sql::Value(nullable ? "YES" : "NO")});
  }
  holdResult(s, std::move(columns), std::move(out));
  return SQL_SUCCESS;
}

SQLRETURN primaryKeys(Stmt& s, const OptText&, const OptText& schema, const OptText& table) {
  std::vector<ColumnInfo> columns = cols({{"TABLE_CAT", V},
                                          {"TABLE_SCHEM", V},
                                          {"TABLE_NAME", V},
                                          {"COLUMN_NAME", V},
                                          {"KEY_SEQ", S},
                                          {"PK_NAME", V}});
  if (!table || table->empty())
    return s.diag.error("HY009", "Invalid use of null pointer: table name");
  Where where;
  where.add("c.TABLE_NAME", table, false);
  where.add("c.OWNER", schema, false);
  Result<Rows> rows =
      fetchAll(s,
               "SELECT c.OWNER, c.TABLE_NAME, cc.COLUMN_NAME, cc.POSITION, c.CONSTRAINT_NAME "
               "FROM ALL_CONSTRAINTS c JOIN ALL_CONS_COLUMNS cc ON cc.OWNER = c.OWNER AND "
               "cc.CONSTRAINT_NAME = c.CONSTRAINT_NAME WHERE c.CONSTRAINT_TYPE = 'P'" +
                   where.sql + " ORDER BY c.OWNER, c.TABLE_NAME, cc.POSITION",
               where.args);
  if (!rows.ok()) return failed(s, rows.error());
  Rows out;
  for (auto& r : *rows) out.push_back({sql::Value(), r[0], r[1], r[2], r[3], r[4]});
  holdResult(s, std::move(columns), std::move(out));
  return SQL_SUCCESS;
}

SQLRETURN foreignKeys(Stmt& s, const OptText&, const OptText& pkSchema, const OptText& pkTable,
                      const OptText&, const OptText& fkSchema, const OptText& fkTable) {
  std::vector<ColumnInfo> columns = cols({{"PKTABLE_CAT", V},
                                          {"PKTABLE_SCHEM", V},
                                          {"PKTABLE_NAME", V},
                                          {"PKCOLUMN_NAME", V},
                                          {"FKTABLE_CAT", V},
                                          {"FKTABLE_SCHEM", V},
                                          {"FKTABLE_NAME", V},
                                          {"FKCOLUMN_NAME", V},
                                          {"KEY_SEQ", S},
                                          {"UPDATE_RULE", S},
                                          {"DELETE_RULE", S},
                                          {"FK_NAME", V},
                                          {"PK_NAME", V},
                                          {"DEFERRABILITY", S}});
  const bool byPrimary = pkTable && !pkTable->empty();
  if (!byPrimary && (!fkTable || fkTable->empty())) {
    return s.diag.error("HY009",
                        "Invalid use of null pointer: a primary or foreign key table is needed");
  }
  Where where;
  where.add("p.TABLE_NAME", pkTable, false);
  where.add("p.OWNER", pkSchema, false);
  where.add("f.TABLE_NAME", fkTable, false);
  where.add("f.OWNER", fkSchema, false);
  Result<Rows> rows = fetchAll(
      s,
      "SELECT p.OWNER, p.TABLE_NAME, pc.COLUMN_NAME, f.OWNER, f.TABLE_NAME, fc.COLUMN_NAME, "
      "fc.POSITION, f.DELETE_RULE, f.CONSTRAINT_NAME, p.CONSTRAINT_NAME "
      "FROM ALL_CONSTRAINTS f "
      "JOIN ALL_CONS_COLUMNS fc ON fc.OWNER = f.OWNER AND fc.CONSTRAINT_NAME = f.CONSTRAINT_NAME "
      "JOIN ALL_CONSTRAINTS p ON p.OWNER = f.R_OWNER AND p.CONSTRAINT_NAME = f.R_CONSTRAINT_NAME "
      "JOIN ALL_CONS_COLUMNS pc ON pc.OWNER = p.OWNER AND pc.CONSTRAINT_NAME = p.CONSTRAINT_NAME "
      "AND pc.POSITION = fc.POSITION WHERE f.CONSTRAINT_TYPE = 'R'" +
          where.sql +
          (byPrimary ? " ORDER BY f.OWNER, f.TABLE_NAME, fc.POSITION"
                     : " ORDER BY p.OWNER, p.TABLE_NAME, fc.POSITION"),
      where.args);
  if (!rows.ok()) return failed(s, rows.error());
  Rows out;
  for (auto& r : *rows) {
    const std::string rule = textOf(r[7]);
    const std::int64_t deleteRule = rule == "CASCADE"       ? SQL_CASCADE
                                    : rule == "SET NULL"    ? SQL_SET_NULL
                                    : rule == "SET DEFAULT" ? SQL_SET_DEFAULT
                                                            : SQL_NO_ACTION;
    out.push_back({sql::Value(), r[0], r[1], r[2], sql::Value(), r[3], r[4], r[5], r[6],
                   sql::Value(std::int64_t{SQL_NO_ACTION}), sql::Value(deleteRule), r[8], r[9],
                   sql::Value(std::int64_t{SQL_NOT_DEFERRABLE})});
  }
  holdResult(s, std::move(columns), std::move(out));
  return SQL_SUCCESS;
}

SQLRETURN statistics(Stmt& s, const OptText&, const OptText& schema, const OptText& table,
                     SQLUSMALLINT unique) {
  std::vector<ColumnInfo> columns = cols({{"TABLE_CAT", V},
                                          {"TABLE_SCHEM", V},
                                          {"TABLE_NAME", V},
                                          {"NON_UNIQUE", S},
                                          {"INDEX_QUALIFIER", V},
                                          {"INDEX_NAME", V},
                                          {"TYPE", S},
                                          {"ORDINAL_POSITION", S},
                                          {"COLUMN_NAME", V},
                                          {"ASC_OR_DESC", V},
                                          {"CARDINALITY", I},
                                          {"PAGES", I},
                                          {"FILTER_CONDITION", V}});
  if (!table || table->empty())
    return s.diag.error("HY009", "Invalid use of null pointer: table name");
  Where where;
  where.add("i.TABLE_NAME", table, false);
  where.add("i.TABLE_OWNER", schema, false);
  if (unique == SQL_INDEX_UNIQUE) where.sql.append(" AND i.UNIQUENESS = 'UNIQUE'");
  Result<Rows> rows = fetchAll(
      s,
      "SELECT i.TABLE_OWNER, i.TABLE_NAME, i.UNIQUENESS, i.OWNER, i.INDEX_NAME, "
      "ic.COLUMN_POSITION, ic.COLUMN_NAME FROM ALL_INDEXES i JOIN ALL_IND_COLUMNS ic ON "
      "ic.INDEX_OWNER = i.OWNER AND ic.INDEX_NAME = i.INDEX_NAME WHERE 1 = 1" +
          where.sql + " ORDER BY i.UNIQUENESS DESC, i.OWNER, i.INDEX_NAME, ic.COLUMN_POSITION",
      where.args);
  if (!rows.ok()) return failed(s, rows.error());
  Rows out;
  for (auto& r : *rows) {
    const bool isUnique = textOf(r[2]) == "UNIQUE";
    out.push_back({sql::Value(), r[0], r[1],
                   sql::Value(std::int64_t{isUnique ? SQL_FALSE : SQL_TRUE}), r[3], r[4],
                   sql::Value(std::int64_t{SQL_INDEX_OTHER}), r[5], r[6], sql::Value("A"),
                   sql::Value(), sql::Value(), sql::Value()});
  }
  holdResult(s, std::move(columns), std::move(out));
  return SQL_SUCCESS;
}

SQLRETURN specialColumns(Stmt& s, SQLUSMALLINT idType, const OptText&, const OptText& schema,
                         const OptText& table) {
  std::vector<ColumnInfo> columns = cols({{"SCOPE", S},
                                          {"COLUMN_NAME", V},
                                          {"DATA_TYPE", S},
                                          {"TYPE_NAME", V},
                                          {"COLUMN_SIZE", I},
                                          {"BUFFER_LENGTH", I},
                                          {"DECIMAL_DIGITS", S},
                                          {"PSEUDO_COLUMN", S}});
  if (!table || table->empty())
    return s.diag.error("HY009", "Invalid use of null pointer: table name");
  Rows out;
  if (idType != SQL_BEST_ROWID) {  // no column changes by itself when a row changes
    holdResult(s, std::move(columns), std::move(out));
    return SQL_SUCCESS;
  }
  Where where;
  where.add("c.TABLE_NAME", table, false);
  where.add("c.OWNER", schema, false);
  Result<Rows> rows = fetchAll(
      s,
      "SELECT cc.COLUMN_NAME, tc.DATA_TYPE, tc.DATA_LENGTH, tc.DATA_PRECISION, tc.DATA_SCALE "
      "FROM ALL_CONSTRAINTS c JOIN ALL_CONS_COLUMNS cc ON cc.OWNER = c.OWNER AND "
      "cc.CONSTRAINT_NAME = c.CONSTRAINT_NAME JOIN ALL_TAB_COLUMNS tc ON tc.OWNER = c.OWNER AND "
      "tc.TABLE_NAME = c.TABLE_NAME AND tc.COLUMN_NAME = cc.COLUMN_NAME "
      "WHERE c.CONSTRAINT_TYPE = 'P'" +
          where.sql + " ORDER BY cc.POSITION",
      where.args);
  if (!rows.ok()) return failed(s, rows.error());
  for (auto& r : *rows) {
    const ColumnInfo t = typeOf(r[1], r[2], r[3], r[4]);
    out.push_back(
        {sql::Value(std::int64_t{SQL_SCOPE_SESSION}), r[0], sql::Value(std::int64_t{t.sqlType}),
         r[1], sql::Value(static_cast<std::int64_t>(t.size)),
         sql::Value(static_cast<std::int64_t>(octetLength(t))), sql::Value(std::int64_t{t.digits}),
         sql::Value(std::int64_t{SQL_PC_NOT_PSEUDO})});
  }
  holdResult(s, std::move(columns), std::move(out));
  return SQL_SUCCESS;
}

SQLRETURN procedures(Stmt& s, const OptText&, const OptText& schema, const OptText& proc) {
  std::vector<ColumnInfo> columns = cols({{"PROCEDURE_CAT", V},
                                          {"PROCEDURE_SCHEM", V},
                                          {"PROCEDURE_NAME", V},
                                          {"NUM_INPUT_PARAMS", I},
                                          {"NUM_OUTPUT_PARAMS", I},
                                          {"NUM_RESULT_SETS", I},
                                          {"REMARKS", V},
                                          {"PROCEDURE_TYPE", S}});
  Where where;
  where.add("OWNER", schema, true);
  where.add("OBJECT_NAME", proc, true);
  Result<Rows> rows =
      fetchAll(s,
               "SELECT OWNER, OBJECT_NAME, OBJECT_TYPE FROM ALL_PROCEDURES WHERE 1 = 1" +
                   where.sql + " ORDER BY OWNER, OBJECT_NAME",
               where.args);
  if (!rows.ok()) return failed(s, rows.error());
  Rows out;
  for (auto& r : *rows) {
    const std::int64_t kind = textOf(r[2]) == "FUNCTION" ? SQL_PT_FUNCTION : SQL_PT_PROCEDURE;
    out.push_back({sql::Value(), r[0], r[1], sql::Value(), sql::Value(), sql::Value(), sql::Value(),
                   sql::Value(kind)});
  }
  holdResult(s, std::move(columns), std::move(out));
  return SQL_SUCCESS;
}

SQLRETURN procedureColumns(Stmt& s, const OptText&, const OptText& schema, const OptText& proc,
                           const OptText& column) {
  std::vector<ColumnInfo> columns = cols({{"PROCEDURE_CAT", V},
                                          {"PROCEDURE_SCHEM", V},
                                          {"PROCEDURE_NAME", V},
                                          {"COLUMN_NAME", V},
                                          {"COLUMN_TYPE", S},
                                          {"DATA_TYPE", S},
                                          {"TYPE_NAME", V},
                                          {"COLUMN_SIZE", I},
                                          {"BUFFER_LENGTH", I},
                                          {"DECIMAL_DIGITS", S},
                                          {"NUM_PREC_RADIX", S},
                                          {"NULLABLE", S},
                                          {"REMARKS", V},
                                          {"COLUMN_DEF", V},
                                          {"SQL_DATA_TYPE", S},
                                          {"SQL_DATETIME_SUB", S},
                                          {"CHAR_OCTET_LENGTH", I},
                                          {"ORDINAL_POSITION", I},
                                          {"IS_NULLABLE", V}});
  Where where;
  where.add("OWNER", schema, true);
  where.add("OBJECT_NAME", proc, true);
  where.add("ARGUMENT_NAME", column, true);
  Result<Rows> rows = fetchAll(
      s,
      "SELECT OWNER, OBJECT_NAME, ARGUMENT_NAME, POSITION, DATA_TYPE, IN_OUT FROM ALL_ARGUMENTS "
      "WHERE 1 = 1" +
          where.sql + " ORDER BY OWNER, OBJECT_NAME, POSITION",
      where.args);
  if (!rows.ok()) return failed(s, rows.error());
  Rows out;
  for (auto& r : *rows) {
    const ColumnInfo t = typeOf(r[4], sql::Value(), sql::Value(), sql::Value());
    const std::string direction = textOf(r[5]);
    const std::optional<std::int64_t> position = numberOf(r[3]);
    const std::int64_t kind = position == 0           ? SQL_RETURN_VALUE
                              : direction == "OUT"    ? SQL_PARAM_OUTPUT
                              : direction == "IN/OUT" ? SQL_PARAM_INPUT_OUTPUT
                                                      : SQL_PARAM_INPUT;
    const bool datetime =
        t.sqlType == SQL_TYPE_DATE || t.sqlType == SQL_TYPE_TIME || t.sqlType == SQL_TYPE_TIMESTAMP;
    out.push_back(
        {sql::Value(), r[0], r[1], r[2], sql::Value(kind), sql::Value(std::int64_t{t.sqlType}),
         r[4], sql::Value(static_cast<std::int64_t>(t.size)),
         sql::Value(static_cast<std::int64_t>(octetLength(t))), sql::Value(), radixOf(t.sqlType),
         sql::Value(std::int64_t{SQL_NULLABLE_UNKNOWN}), sql::Value(), sql::Value(),
         sql::Value(std::int64_t{datetime ? SQL_DATETIME : t.sqlType}),
         datetime ? sql::Value(std::int64_t{t.sqlType - 90}) : sql::Value(),
         isCharacter(t.sqlType) ? sql::Value(static_cast<std::int64_t>(t.size)) : sql::Value(),
         num(position), sql::Value("")});
  }
  holdResult(s, std::move(columns), std::move(out));
  return SQL_SUCCESS;
}

}  // namespace varn::odbc
