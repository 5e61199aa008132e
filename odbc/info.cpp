// SQLGetInfo, SQLGetFunctions and SQLGetTypeInfo: what the driver and the server can do.
#include <array>
#include <variant>

#include "odbc/impl.h"
#include "odbc/types.h"

namespace varn::odbc {

namespace {

using InfoValue = std::variant<std::string_view, SQLUSMALLINT, SQLUINTEGER>;

// The alternative held decides how getInfo answers: a string_view is written as text, an
// SQLUSMALLINT as a 16-bit number and an SQLUINTEGER as a 32-bit one. A wrong alternative would
// put the wrong number of bytes into the caller's variable, which is why the numeric entries spell
// out their type.
struct Info {
  SQLUSMALLINT type;
  InfoValue value;
};

// The answers tools ask for (pyodbc, isql, DBD::ODBC, office suites); the rest is HY096.
const std::vector<Info>& infos() {
  // Built once, on the first call, and only read after that. The views point at string literals,
  // so no text is copied or freed. Entries have to agree with the rest of the driver:
  // SQL_DESCRIBE_PARAMETER is "N" and kFunctions lists no SQLDescribeParam, for example. A new
  // capability may need a change in both places.
  static const std::vector<Info> kInfos = {
      {SQL_DRIVER_NAME, std::string_view("libvarnodbc.so")},
      {SQL_DRIVER_VER, std::string_view("00.01.0000")},
      {SQL_DRIVER_ODBC_VER, std::string_view("03.80")},
      {SQL_ODBC_VER, std::string_view("03.80.0000")},
      {SQL_DBMS_NAME, std::string_view("Varn")},
      {SQL_DBMS_VER, std::string_view("08.00.0000")},
      {SQL_DATABASE_NAME, std::string_view("")},
      {SQL_DATA_SOURCE_READ_ONLY, std::string_view("N")},
      {SQL_ACCESSIBLE_TABLES, std::string_view("Y")},
      {SQL_ACCESSIBLE_PROCEDURES, std::string_view("Y")},
      {SQL_PROCEDURES, std::string_view("Y")},
      {SQL_ROW_UPDATES, std::string_view("N")},
      {SQL_EXPRESSIONS_IN_ORDERBY, std::string_view("Y")},
      {SQL_LIKE_ESCAPE_CLAUSE, std::string_view("Y")},
      {SQL_MULT_RESULT_SETS, std::string_view("N")},
      {SQL_MULTIPLE_ACTIVE_TXN, std::string_view("Y")},
      {SQL_NEED_LONG_DATA_LEN, std::string_view("N")},
      {SQL_ORDER_BY_COLUMNS_IN_SELECT, std::string_view("N")},
      {SQL_OUTER_JOINS, std::string_view("Y")},
      {SQL_COLUMN_ALIAS, std::string_view("Y")},
      {SQL_INTEGRITY, std::string_view("Y")},
      {SQL_DESCRIBE_PARAMETER, std::string_view("N")},
      {SQL_MAX_ROW_SIZE_INCLUDES_LONG, std::string_view("N")},
      {SQL_CATALOG_NAME, std::string_view("N")},
      {SQL_CATALOG_NAME_SEPARATOR, std::string_view("")},
      {SQL_CATALOG_TERM, std::string_view("")},
      {SQL_SCHEMA_TERM, std::string_view("schema")},
      {SQL_TABLE_TERM, std::string_view("table")},
      {SQL_PROCEDURE_TERM, std::string_view("procedure")},
      {SQL_IDENTIFIER_QUOTE_CHAR, std::string_view("\"")},
      {SQL_SEARCH_PATTERN_ESCAPE, std::string_view("\\")},
      {SQL_SPECIAL_CHARACTERS, std::string_view("")},
      {SQL_KEYWORDS, std::string_view("")},
      {SQL_XOPEN_CLI_YEAR, std::string_view("1995")},
      {SQL_COLLATION_SEQ, std::string_view("UTF-8")},
      {SQL_ACTIVE_ENVIRONMENTS, SQLUSMALLINT{0}},
      {SQL_MAX_DRIVER_CONNECTIONS, SQLUSMALLINT{0}},
      {SQL_MAX_CONCURRENT_ACTIVITIES, SQLUSMALLINT{0}},
      {SQL_MAX_COLUMN_NAME_LEN, SQLUSMALLINT{128}},
      {SQL_MAX_TABLE_NAME_LEN, SQLUSMALLINT{128}},
      {SQL_MAX_SCHEMA_NAME_LEN, SQLUSMALLINT{128}},
      {SQL_MAX_CATALOG_NAME_LEN, SQLUSMALLINT{0}},
      {SQL_MAX_PROCEDURE_NAME_LEN, SQLUSMALLINT{128}},
      {SQL_MAX_CURSOR_NAME_LEN, SQLUSMALLINT{128}},
      {SQL_MAX_USER_NAME_LEN, SQLUSMALLINT{128}},
      {SQL_MAX_IDENTIFIER_LEN, SQLUSMALLINT{128}},
      {SQL_MAX_COLUMNS_IN_SELECT, SQLUSMALLINT{0}},
      {SQL_MAX_COLUMNS_IN_TABLE, SQLUSMALLINT{0}},
      {SQL_MAX_COLUMNS_IN_INDEX, SQLUSMALLINT{0}},
      {SQL_MAX_COLUMNS_IN_ORDER_BY, SQLUSMALLINT{0}},
      {SQL_MAX_COLUMNS_IN_GROUP_BY, SQLUSMALLINT{0}},
      {SQL_MAX_TABLES_IN_SELECT, SQLUSMALLINT{0}},
      {SQL_TXN_CAPABLE, SQLUSMALLINT{SQL_TC_ALL}},
      {SQL_CURSOR_COMMIT_BEHAVIOR, SQLUSMALLINT{SQL_CB_CLOSE}},
      {SQL_CURSOR_ROLLBACK_BEHAVIOR, SQLUSMALLINT{SQL_CB_CLOSE}},
      {SQL_CONCAT_NULL_BEHAVIOR, SQLUSMALLINT{SQL_CB_NULL}},
      {SQL_NULL_COLLATION, SQLUSMALLINT{SQL_NC_LOW}},
      {SQL_IDENTIFIER_CASE, SQLUSMALLINT{SQL_IC_UPPER}},
      {SQL_QUOTED_IDENTIFIER_CASE, SQLUSMALLINT{SQL_IC_SENSITIVE}},
      {SQL_CORRELATION_NAME, SQLUSMALLINT{SQL_CN_ANY}},
      {SQL_NON_NULLABLE_COLUMNS, SQLUSMALLINT{SQL_NNC_NON_NULL}},
      {SQL_FILE_USAGE, SQLUSMALLINT{SQL_FILE_NOT_SUPPORTED}},
      {SQL_GROUP_BY, SQLUSMALLINT{SQL_GB_GROUP_BY_CONTAINS_SELECT}},
      {SQL_CATALOG_LOCATION, SQLUSMALLINT{0}},
      {SQL_ODBC_API_CONFORMANCE, SQLUSMALLINT{SQL_OAC_LEVEL1}},
      {SQL_ODBC_SQL_CONFORMANCE, SQLUSMALLINT{SQL_OSC_CORE}},
      {SQL_ODBC_SAG_CLI_CONFORMANCE, SQLUSMALLINT{SQL_OSCC_COMPLIANT}},
      {SQL_MAX_STATEMENT_LEN, SQLUINTEGER{0}},
      {SQL_MAX_ROW_SIZE, SQLUINTEGER{0}},
      {SQL_MAX_CHAR_LITERAL_LEN, SQLUINTEGER{0}},
      {SQL_MAX_BINARY_LITERAL_LEN, SQLUINTEGER{0}},
      {SQL_MAX_INDEX_SIZE, SQLUINTEGER{0}},
      {SQL_ODBC_INTERFACE_CONFORMANCE, SQLUINTEGER{SQL_OIC_CORE}},
      {SQL_SQL_CONFORMANCE, SQLUINTEGER{SQL_SC_SQL92_ENTRY}},
      {SQL_DEFAULT_TXN_ISOLATION, SQLUINTEGER{SQL_TXN_READ_COMMITTED}},
      {SQL_TXN_ISOLATION_OPTION, SQLUINTEGER{SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED |
                                             SQL_TXN_REPEATABLE_READ | SQL_TXN_SERIALIZABLE}},
      {SQL_GETDATA_EXTENSIONS, SQLUINTEGER{SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER}},
      {SQL_SCROLL_OPTIONS, SQLUINTEGER{SQL_SO_FORWARD_ONLY}},
      {SQL_SCROLL_CONCURRENCY, SQLUINTEGER{SQL_SCCO_READ_ONLY}},
      {SQL_STATIC_SENSITIVITY, SQLUINTEGER{0}},
      {SQL_FETCH_DIRECTION, SQLUINTEGER{SQL_FD_FETCH_NEXT}},
      {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQLUINTEGER{SQL_CA1_NEXT}},
      {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQLUINTEGER{SQL_CA2_READ_ONLY_CONCURRENCY}},
      {SQL_STATIC_CURSOR_ATTRIBUTES1, SQLUINTEGER{0}},
      {SQL_STATIC_CURSOR_ATTRIBUTES2, SQLUINTEGER{0}},
      {SQL_KEYSET_CURSOR_ATTRIBUTES1, SQLUINTEGER{0}},
      {SQL_KEYSET_CURSOR_ATTRIBUTES2, SQLUINTEGER{0}},
      {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, SQLUINTEGER{0}},
      {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, SQLUINTEGER{0}},
      {SQL_CURSOR_SENSITIVITY, SQLUINTEGER{SQL_INSENSITIVE}},
      {SQL_POS_OPERATIONS, SQLUINTEGER{0}},
      {SQL_POSITIONED_STATEMENTS, SQLUINTEGER{0}},
      {SQL_LOCK_TYPES, SQLUINTEGER{0}},
      {SQL_BOOKMARK_PERSISTENCE, SQLUINTEGER{0}},
      {SQL_PARAM_ARRAY_ROW_COUNTS, SQLUINTEGER{SQL_PARC_BATCH}},
      {SQL_PARAM_ARRAY_SELECTS, SQLUINTEGER{SQL_PAS_NO_SELECT}},
      {SQL_BATCH_ROW_COUNT, SQLUINTEGER{SQL_BRC_EXPLICIT}},
      {SQL_BATCH_SUPPORT, SQLUINTEGER{SQL_BS_ROW_COUNT_EXPLICIT}},
      {SQL_ASYNC_MODE, SQLUINTEGER{SQL_AM_NONE}},
      {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, SQLUINTEGER{0}},
      {SQL_ALTER_TABLE, SQLUINTEGER{SQL_AT_ADD_COLUMN | SQL_AT_DROP_COLUMN}},
      {SQL_OJ_CAPABILITIES, SQLUINTEGER{SQL_OJ_LEFT | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED |
                                        SQL_OJ_INNER | SQL_OJ_ALL_COMPARISON_OPS}},
      {SQL_SCHEMA_USAGE, SQLUINTEGER{SQL_SU_DML_STATEMENTS | SQL_SU_TABLE_DEFINITION |
                                     SQL_SU_INDEX_DEFINITION | SQL_SU_PRIVILEGE_DEFINITION}},
      {SQL_CATALOG_USAGE, SQLUINTEGER{0}},
      {SQL_SUBQUERIES, SQLUINTEGER{SQL_SQ_CORRELATED_SUBQUERIES | SQL_SQ_COMPARISON |
                                   SQL_SQ_EXISTS | SQL_SQ_IN | SQL_SQ_QUANTIFIED}},
      {SQL_UNION, SQLUINTEGER{SQL_U_UNION | SQL_U_UNION_ALL}},
      {SQL_STRING_FUNCTIONS, SQLUINTEGER{SQL_FN_STR_CONCAT | SQL_FN_STR_LENGTH | SQL_FN_STR_LCASE |
                                         SQL_FN_STR_UCASE | SQL_FN_STR_SUBSTRING |
                                         SQL_FN_STR_LTRIM | SQL_FN_STR_RTRIM | SQL_FN_STR_REPLACE}},
      {SQL_NUMERIC_FUNCTIONS, SQLUINTEGER{SQL_FN_NUM_ABS | SQL_FN_NUM_ROUND | SQL_FN_NUM_MOD}},
      {SQL_TIMEDATE_FUNCTIONS, SQLUINTEGER{SQL_FN_TD_NOW | SQL_FN_TD_CURDATE}},
      {SQL_SYSTEM_FUNCTIONS, SQLUINTEGER{SQL_FN_SYS_IFNULL}},
      {SQL_CONVERT_FUNCTIONS, SQLUINTEGER{SQL_FN_CVT_CAST}},
      {SQL_DATETIME_LITERALS,
       SQLUINTEGER{SQL_DL_SQL92_DATE | SQL_DL_SQL92_TIME | SQL_DL_SQL92_TIMESTAMP}},
      {SQL_TIMEDATE_ADD_INTERVALS, SQLUINTEGER{0}},
      {SQL_TIMEDATE_DIFF_INTERVALS, SQLUINTEGER{0}},
      {SQL_AGGREGATE_FUNCTIONS,
       SQLUINTEGER{SQL_AF_ALL | SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_DISTINCT | SQL_AF_MAX |
                   SQL_AF_MIN | SQL_AF_SUM}},
      {SQL_SQL92_PREDICATES,
       SQLUINTEGER{SQL_SP_BETWEEN | SQL_SP_COMPARISON | SQL_SP_EXISTS | SQL_SP_IN |
                   SQL_SP_ISNOTNULL | SQL_SP_ISNULL | SQL_SP_LIKE}},
      {SQL_SQL92_RELATIONAL_JOIN_OPERATORS,
       SQLUINTEGER{SQL_SRJO_INNER_JOIN | SQL_SRJO_LEFT_OUTER_JOIN | SQL_SRJO_CROSS_JOIN}},
      {SQL_SQL92_VALUE_EXPRESSIONS,
       SQLUINTEGER{SQL_SVE_CASE | SQL_SVE_CAST | SQL_SVE_COALESCE | SQL_SVE_NULLIF}},
      {SQL_CREATE_TABLE,
       SQLUINTEGER{SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_CONSTRAINT | SQL_CT_TABLE_CONSTRAINT}},
      {SQL_DROP_TABLE, SQLUINTEGER{SQL_DT_DROP_TABLE}},
      {SQL_CREATE_VIEW, SQLUINTEGER{SQL_CV_CREATE_VIEW}},
      {SQL_DROP_VIEW, SQLUINTEGER{SQL_DV_DROP_VIEW}},
      {SQL_INDEX_KEYWORDS, SQLUINTEGER{SQL_IK_ASC | SQL_IK_DESC}},
      {SQL_INFO_SCHEMA_VIEWS, SQLUINTEGER{0}},
      {SQL_INSERT_STATEMENT,
       SQLUINTEGER{SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED | SQL_IS_SELECT_INTO}},
      {SQL_STANDARD_CLI_CONFORMANCE, SQLUINTEGER{SQL_SCC_ISO92_CLI}},
      {SQL_UNION_STATEMENT, SQLUINTEGER{SQL_US_UNION | SQL_US_UNION_ALL}},
      {SQL_CONVERT_BIGINT, SQLUINTEGER{0}},
      {SQL_CONVERT_CHAR, SQLUINTEGER{0}},
      {SQL_CONVERT_VARCHAR, SQLUINTEGER{0}},
      {SQL_CONVERT_INTEGER, SQLUINTEGER{0}},
  };
  return kInfos;
}

}  // namespace

// Tries the three texts that belong to the connection, then the fixed table, and ends in HY096 for
// a type found in neither. Texts go through TextOut and take their return code from the
// diagnostics; numbers are stored directly and return plain SQL_SUCCESS.
SQLRETURN getInfo(Dbc& dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                  SQLSMALLINT* length, bool wide) {
  // Tested before the type is looked at, so a negative capacity is refused even for a numeric
  // type, which would not use it. Zero passes.
  if (capacity < 0) return dbc.diag.error("HY090", "Invalid string or buffer length");
  // The last field makes capacity and length count bytes for wide callers too: a buffer of 20
  // bytes is passed as 20, not as 10 two-byte characters.
  const TextOut text{value, capacity, wide, true};
  // A pointer rather than a copy, so that null can mean "not one of these three" while an empty
  // string remains a valid answer.
  const std::string* ofConnection = type == SQL_DATA_SOURCE_NAME ? &dbc.dataSource
                                    : type == SQL_USER_NAME      ? &dbc.user
                                    : type == SQL_SERVER_NAME    ? &dbc.server
                                                                 : nullptr;
  if (ofConnection) {
    // The result of write is not needed here: it was handed the connection's diagnostics, and the
    // return code on the next line comes from those.
    text.write(*ofConnection, length, dbc.diag);
    return dbc.diag.success();
  }
  // A linear scan in which the first entry of a type answers, since each branch below returns. A
  // second entry with the same type number would never be reached.
  for (const Info& info : infos()) {
    if (info.type != type) continue;
    if (const auto* fixed = std::get_if<std::string_view>(&info.value)) {
      text.write(*fixed, length, dbc.diag);
      return dbc.diag.success();
    }
    // Numbers ignore the capacity, as ODBC has it: the caller must supply a variable of the width
    // that belongs to the type. Either pointer may be null, so an application can ask for the
    // length alone or the value alone.
    if (const auto* small = std::get_if<SQLUSMALLINT>(&info.value)) {
      if (value) *static_cast<SQLUSMALLINT*>(value) = *small;
      // The length is in bytes, 2 here and 4 for the SQLUINTEGER case below, whether or not a
      // value was stored.
      if (length) *length = sizeof(SQLUSMALLINT);
      return SQL_SUCCESS;
    }
    // Only the third alternative is left at this point, so std::get cannot throw. An alternative
    // added to InfoValue would need its own branch above this line.
    if (value) *static_cast<SQLUINTEGER*>(value) = std::get<SQLUINTEGER>(info.value);
    if (length) *length = sizeof(SQLUINTEGER);
    return SQL_SUCCESS;
  }
  // Also reached for types that ODBC defines but the table does not list. The number goes into the
  // message, so the missing entry can be identified from the application's error.
  return dbc.diag.error("HY096", "Information type out of range: " + std::to_string(type));
}

namespace {

// The single list behind all three forms of answer in getFunctions, so a function added here shows
// up in each of them. The order does not matter. The numbers fall into two groups, those below 100
// and those from 1001 up, which is why the two array forms differ in what they can express.
constexpr std::array kFunctions = {
    SQL_API_SQLALLOCHANDLE,    SQL_API_SQLFREEHANDLE,     SQL_API_SQLCONNECT,
    SQL_API_SQLDRIVERCONNECT,  SQL_API_SQLDISCONNECT,     SQL_API_SQLGETINFO,
    SQL_API_SQLGETFUNCTIONS,   SQL_API_SQLGETTYPEINFO,    SQL_API_SQLSETENVATTR,
    SQL_API_SQLGETENVATTR,     SQL_API_SQLSETCONNECTATTR, SQL_API_SQLGETCONNECTATTR,
    SQL_API_SQLSETSTMTATTR,    SQL_API_SQLGETSTMTATTR,    SQL_API_SQLPREPARE,
    SQL_API_SQLEXECUTE,        SQL_API_SQLEXECDIRECT,     SQL_API_SQLNUMPARAMS,
    SQL_API_SQLBINDPARAMETER,  SQL_API_SQLPARAMDATA,      SQL_API_SQLPUTDATA,
    SQL_API_SQLNUMRESULTCOLS,  SQL_API_SQLDESCRIBECOL,    SQL_API_SQLCOLATTRIBUTE,
    SQL_API_SQLBINDCOL,        SQL_API_SQLFETCH,          SQL_API_SQLFETCHSCROLL,
    SQL_API_SQLGETDATA,        SQL_API_SQLROWCOUNT,       SQL_API_SQLMORERESULTS,
    SQL_API_SQLCLOSECURSOR,    SQL_API_SQLCANCEL,         SQL_API_SQLENDTRAN,
    SQL_API_SQLFREESTMT,       SQL_API_SQLGETDIAGREC,     SQL_API_SQLGETDIAGFIELD,
    SQL_API_SQLNATIVESQL,      SQL_API_SQLTABLES,         SQL_API_SQLCOLUMNS,
    SQL_API_SQLPRIMARYKEYS,    SQL_API_SQLFOREIGNKEYS,    SQL_API_SQLSTATISTICS,
    SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLPROCEDURES,     SQL_API_SQLPROCEDURECOLUMNS,
    SQL_API_SQLSETCURSORNAME,  SQL_API_SQLGETCURSORNAME,  SQL_API_SQLGETDESCFIELD,
    SQL_API_SQLSETDESCFIELD,   SQL_API_SQLGETDESCREC,     SQL_API_SQLSETDESCREC,
    SQL_API_SQLCOPYDESC,
};

}  // namespace

// The size of the array behind `supported` depends on `function`: SQL_API_ODBC3_ALL_FUNCTIONS_SIZE
// elements for the ODBC 3 bitmap, 100 for the older array, and one element for a single function.
// The caller has to provide that much room, as nothing here can check it.
SQLRETURN getFunctions(Dbc& dbc, SQLUSMALLINT function, SQLUSMALLINT* supported) {
  if (!supported) return dbc.diag.error("HY009", "Invalid use of null pointer");
  if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
    // The words must be cleared first, because the loop only ORs bits in and whatever the caller's
    // memory held would otherwise read as supported functions.
    std::fill_n(supported, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE, 0);
    // One bit per function, 16 to a word: the high bits of the number choose the word and the low
    // four the bit. SQLAllocHandle is 1001, so 1001 >> 4 gives word 62 and 1001 & 0xF gives bit 9
    // (62 * 16 + 9 = 1001).
    for (SQLUSMALLINT f : kFunctions)
      supported[f >> 4] |= static_cast<SQLUSMALLINT>(1 << (f & 0xF));
    return SQL_SUCCESS;
  }
  if (function == SQL_API_ALL_FUNCTIONS) {
    // The older form has one whole element per function number, 0 to 99, instead of one bit.
    std::fill_n(supported, 100, 0);
    for (SQLUSMALLINT f : kFunctions) {
      // Numbers from 100 up have no element in this array. Without the test, SQLAllocHandle's 1001
      // would be written far past its end. Applications learn of those functions through the
      // bitmap or by asking for them singly.
      if (f < 100) supported[f] = SQL_TRUE;
    }
    return SQL_SUCCESS;
  }
  *supported = SQL_FALSE;
  // A number that is not in the list keeps the SQL_FALSE set above and still returns SQL_SUCCESS:
  // an unsupported function is an answer, not an error.
  for (SQLUSMALLINT f : kFunctions) {
    if (f == function) *supported = SQL_TRUE;
  }
  return SQL_SUCCESS;
}

// Makes the result in memory, with one row per matching entry of typeInfos(), and hands it to
// holdResult, so no query is sent from here. The 19 columns and the 19 values of each row are
// matched by position only: adding, removing or moving one means the same change in the other
// list.
SQLRETURN getTypeInfo(Stmt& s, SQLSMALLINT type) {
  // Describes one result column from its name and SQL type. Only VARCHAR, SMALLINT and INTEGER are
  // told apart; any other type would be labelled INT with size 10, so a new kind of column needs
  // its own case in both conditionals.
  const auto column = [](std::string name, SQLSMALLINT sqlType) {
    ColumnInfo c;
    c.name = std::move(name);
    c.sqlType = sqlType;
    c.typeName = sqlType == SQL_VARCHAR ? "VARCHAR" : sqlType == SQL_SMALLINT ? "SMALLINT" : "INT";
    // For the numeric types the size is the count of decimal digits: 5 for SMALLINT (32767) and 10
    // for INT (2147483647).
    c.size = sqlType == SQL_VARCHAR ? 128 : sqlType == SQL_SMALLINT ? 5 : 10;
    c.nullable = SQL_NULLABLE;
    return c;
  };
  std::vector<ColumnInfo> columns = {
      column("TYPE_NAME", SQL_VARCHAR),           column("DATA_TYPE", SQL_SMALLINT),
      column("COLUMN_SIZE", SQL_INTEGER),         column("LITERAL_PREFIX", SQL_VARCHAR),
      column("LITERAL_SUFFIX", SQL_VARCHAR),      column("CREATE_PARAMS", SQL_VARCHAR),
      column("NULLABLE", SQL_SMALLINT),           column("CASE_SENSITIVE", SQL_SMALLINT),
      column("SEARCHABLE", SQL_SMALLINT),         column("UNSIGNED_ATTRIBUTE", SQL_SMALLINT),
      column("FIXED_PREC_SCALE", SQL_SMALLINT),   column("AUTO_UNIQUE_VALUE", SQL_SMALLINT),
      column("LOCAL_TYPE_NAME", SQL_VARCHAR),     column("MINIMUM_SCALE", SQL_SMALLINT),
      column("MAXIMUM_SCALE", SQL_SMALLINT),      column("SQL_DATA_TYPE", SQL_SMALLINT),
      column("SQL_DATETIME_SUB", SQL_SMALLINT),   column("NUM_PREC_RADIX", SQL_INTEGER),
      column("INTERVAL_PRECISION", SQL_SMALLINT),
  };
  // An empty text becomes a default sql::Value, the same as is used below for fields that do not
  // apply to a type, rather than an empty string. A type without a literal prefix thus differs
  // from one whose prefix is text.
  const auto text = [](std::string_view v) {
    return v.empty() ? sql::Value() : sql::Value(std::string(v));
  };
  // Widens the mixed sources, such as ODBC constants and table fields, to one 64-bit integer type,
  // so they all reach sql::Value through the same constructor.
  const auto number = [](std::int64_t v) { return sql::Value(v); };
  std::deque<std::vector<sql::Value>> rows;
  for (const TypeInfo& t : typeInfos()) {
    // SQL_ALL_TYPES lets every entry through. A type that matches none is no error: the loop adds
    // no rows, and the application gets an empty result that still has its 19 columns.
    if (type != SQL_ALL_TYPES && type != t.sqlType) continue;
    const bool datetime =
        t.sqlType == SQL_TYPE_DATE || t.sqlType == SQL_TYPE_TIME || t.sqlType == SQL_TYPE_TIMESTAMP;
    // Timestamps count as scaled because of their fractional seconds, while dates and times do
    // not. For types that are not scaled, both scale columns get a default value, whatever the
    // table holds for them.
    const bool scaled =
        t.sqlType == SQL_DECIMAL || t.sqlType == SQL_NUMERIC || t.sqlType == SQL_TYPE_TIMESTAMP;
    // Date and time types report SQL_DATETIME as SQL_DATA_TYPE and their own kind in
    // SQL_DATETIME_SUB. Subtracting 90 yields that subcode: 91 (date) gives 1, 92 (time) gives 2
    // and 93 (timestamp) gives 3. DATA_TYPE keeps the full number. A radix of zero becomes a
    // default value, and so does INTERVAL_PRECISION in each row.
    rows.push_back({
        text(t.name),
        number(t.sqlType),
        number(t.columnSize),
        text(t.prefix),
        text(t.suffix),
        text(t.createParams),
        number(SQL_NULLABLE),
        number(t.caseSensitive),
        number(t.searchable),
        isUnsigned(t.sqlType) ? sql::Value() : number(SQL_FALSE),
        number(t.fixedPrecScale),
        isUnsigned(t.sqlType) ? sql::Value() : number(SQL_FALSE),
        text(t.name),
        scaled ? number(t.minScale) : sql::Value(),
        scaled ? number(t.maxScale) : sql::Value(),
        number(datetime ? SQL_DATETIME : t.sqlType),
        datetime ? number(t.sqlType - 90) : sql::Value(),
        t.radix ? number(t.radix) : sql::Value(),
        sql::Value(),
    });
  }
  // Both containers are moved into the call, so neither may be read after it. From here the rows
  // belong to the statement's result, not to this function.
  holdResult(s, std::move(columns), std::move(rows));
  return SQL_SUCCESS;
}

}  // namespace varn::odbc
