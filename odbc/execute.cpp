// Preparing and executing: parameters from the application's buffers (arrays of them through one
// batch request), data at execution, and the result a statement leaves.
#include <cstring>

#include "odbc/convert.h"
#include "odbc/impl.h"
#include "odbc/types.h"
#include "varn/errors.h"
#include "varn/native_sql.h"

namespace varn::odbc {

int countMarkers(std::string_view sql) {
  int n = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = sql.find(c, i + 1);
      if (end == std::string_view::npos) break;
      i = end;  // a doubled quote is two quoted runs: the count is the same
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const std::size_t end = sql.find('\n', i);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
    } else if (c == '?') {
      ++n;
    }
  }
  return n;
}

namespace {

// Row-wise bound arrays pack their fields as the application's structure does: an indicator
// need not be aligned, so it is read by copy.
std::optional<SQLLEN> readLength(const SQLLEN* at) {
  if (!at) return std::nullopt;
  SQLLEN v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

bool dataAtExec(std::optional<SQLLEN> indicator) {
  return indicator && (*indicator == SQL_DATA_AT_EXEC || *indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET);
}

// The address of row `row`'s element of a bound buffer.
template <typename T>
T* element(T* base, SQLULEN row, SQLLEN size, const Stmt& s) {
  if (!base) return nullptr;
  using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
  auto* bytes = reinterpret_cast<Byte*>(base);
  if (s.paramBindOffset) bytes += *s.paramBindOffset;
  const SQLULEN stride =
      s.paramBindType == SQL_PARAM_BIND_BY_COLUMN ? static_cast<SQLULEN>(size) : s.paramBindType;
  return reinterpret_cast<T*>(bytes + row * stride);
}

// One row of parameter values, or the failure (with its record) of one of them.
SQLRETURN parameterRow(Stmt& s, SQLULEN row, std::vector<sql::Value>& out) {
  out.assign(static_cast<std::size_t>(s.markers), sql::Value());
  for (int i = 1; i <= s.markers; ++i) {
    const auto found = s.params.find(static_cast<SQLUSMALLINT>(i));
    if (found == s.params.end()) {
      return s.diag.error(
          "07002", "COUNT field incorrect: parameter " + std::to_string(i) + " is not bound");
    }
    const ParamBinding& p = found->second;
    if (p.ioType == SQL_PARAM_OUTPUT) continue;  // its buffer is the call's to fill
    const std::optional<SQLLEN> indicator =
        readLength(element(p.indicator, row, sizeof(SQLLEN), s));
    if (indicator == SQL_NULL_DATA) continue;
    if (const auto put = s.putData.find(static_cast<SQLUSMALLINT>(i)); put != s.putData.end()) {
      if (SQLRETURN rc = parameterValue(
              p, put->second.data(), static_cast<SQLLEN>(put->second.size()), out[i - 1], s.diag);
          rc != SQL_SUCCESS) {
        return rc;
      }
      continue;
    }
    const void* data =
        element(static_cast<const char*>(p.value), row, elementSize(p.cType, p.bufferLength), s);
    if (!data)
      return s.diag.error("HY009", "Invalid use of null pointer: parameter " + std::to_string(i));
    const SQLLEN length = indicator.value_or(SQL_NTS);
    if (length < 0 && length != SQL_NTS) {
      return s.diag.error("HY090",
                          "Invalid string or buffer length: parameter " + std::to_string(i));
    }
    if (SQLRETURN rc = parameterValue(p, data, length, out[i - 1], s.diag); rc != SQL_SUCCESS) {
      return rc;
    }
  }
  return SQL_SUCCESS;
}

SQLRETURN fail(Stmt& s, const Error& e) {
  afterFailure(*s.dbc, e);
  return s.diag.error(e);
}

SQLRETURN runBatch(Stmt& s, const Context& ctx, const sql::Querier& q) {
  std::vector<std::vector<sql::Value>> rows(s.paramsetSize);
  for (SQLULEN r = 0; r < s.paramsetSize; ++r) {
    if (SQLRETURN rc = parameterRow(s, r, rows[r]); rc != SQL_SUCCESS) return rc;
  }
  Result<sql::Stmt> prepared = q.prepare(ctx, s.sql);
  if (!prepared.ok()) return fail(s, prepared.error());
  Result<sql::BatchResult> done = prepared->execBatch(ctx, rows);
  (void)prepared->close();
  if (!done.ok()) {
    // The batch failed as a whole: which rows were done is not known (the connection property
    // continueBatchOnError makes the server answer row by row instead).
    if (s.paramsProcessed) *s.paramsProcessed = s.paramsetSize;
    if (s.paramStatus) std::fill_n(s.paramStatus, s.paramsetSize, SQL_PARAM_DIAG_UNAVAILABLE);
    return fail(s, done.error());
  }
  if (s.paramsProcessed) *s.paramsProcessed = s.paramsetSize;
  bool anyFailed = false;
  bool allFailed = true;
  for (SQLULEN r = 0; r < s.paramsetSize; ++r) {
    const std::int64_t count = r < done->rowCounts.size() ? done->rowCounts[r] : 0;
    const bool failed = count == sql::BatchResult::kRowFailed;
    // Rows after a failure that stopped the batch were not run.
    const bool unused = !failed && anyFailed && count == 0 && done->failure;
    anyFailed = anyFailed || failed;
    allFailed = allFailed && failed;
    if (s.paramStatus) {
      s.paramStatus[r] = failed ? SQL_PARAM_ERROR : unused ? SQL_PARAM_UNUSED : SQL_PARAM_SUCCESS;
    }
  }
  s.rowCount = done->rowsAffected;
  s.diag.setRowCount(s.rowCount);
  if (done->failure) {
    s.diag.error(*done->failure);
    return allFailed ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

bool hasOutputs(const Stmt& s) {
  for (const auto& [number, p] : s.params) {
    if (static_cast<int>(number) <= s.markers && p.ioType != SQL_PARAM_INPUT) return true;
  }
  return false;
}

// Each output value into its bound buffer, as a column of the parameter's SQL type would go.
SQLRETURN deliverOutputs(Stmt& s) {
  SQLRETURN rc = SQL_SUCCESS;
  for (const auto& [number, value] : s.outValues) {
    const ParamBinding& p = s.params.at(number);
    ColumnInfo column;
    column.sqlType = p.sqlType;
    column.size = p.columnSize;
    column.digits = p.digits;
    const SQLRETURN one =
        deliver(value, column, Target{p.cType, p.value, p.bufferLength, p.indicator, p.indicator},
                nullptr, s.diag);
    if (one == SQL_ERROR) return SQL_ERROR;
    if (one == SQL_SUCCESS_WITH_INFO) rc = one;
  }
  return rc;
}

// A call with output parameters: it is run as a statement (a query would not return them), and
// the values go to their buffers once it has run.
SQLRETURN runCall(Stmt& s, std::vector<sql::Value>& args) {
  s.outValues.clear();
  for (const auto& [number, p] : s.params) {
    if (static_cast<int>(number) > s.markers || p.ioType == SQL_PARAM_INPUT) continue;
    sql::Value& holder = s.outValues[number];
    holder = std::move(args[number - 1]);  // the input of an input-output parameter
  }
  for (auto& [number, holder] : s.outValues) {
    args[number - 1] =
        s.params.at(number).ioType == SQL_PARAM_OUTPUT ? sql::out(&holder) : sql::inOut(&holder);
  }
  closeResult(s);
  Context ctx = startCall(s);
  Result<const sql::Querier*> q = querierFor(*s.dbc, &s, ctx);
  Result<sql::ExecResult> done =
      q.ok() ? (*q)->exec(ctx, s.sql, args) : Result<sql::ExecResult>(q.error());
  endCall(s);
  if (!done.ok()) return fail(s, done.error());
  s.rowCount = done->rowsAffected;
  s.diag.setRowCount(s.rowCount);
  return deliverOutputs(s);
}

SQLRETURN runOnce(Stmt& s) {
  std::vector<sql::Value> args;
  if (SQLRETURN rc = parameterRow(s, 0, args); rc != SQL_SUCCESS) return rc;
  if (s.paramsProcessed) *s.paramsProcessed = 1;
  if (s.paramStatus) s.paramStatus[0] = SQL_PARAM_SUCCESS;
  if (hasOutputs(s)) return runCall(s, args);
  return runQuery(s, s.sql, args);
}

SQLRETURN run(Stmt& s) {
  closeResult(s);
  s.rowCount = -1;
  // Data at execution: ask for the first piece before anything is sent.
  if (s.putData.empty() && !s.puttingData) {
    s.pendingData.clear();
    for (const auto& [number, p] : s.params) {
      if (static_cast<int>(number) <= s.markers && p.ioType != SQL_PARAM_OUTPUT &&
          dataAtExec(readLength(element(p.indicator, 0, sizeof(SQLLEN), s)))) {
        s.pendingData.push_back(number);
      }
    }
    if (!s.pendingData.empty()) {
      if (s.paramsetSize > 1) {
        return s.diag.error("HYC00",
                            "Optional feature not implemented: data at execution in a "
                            "parameter array");
      }
      return SQL_NEED_DATA;
    }
  }
  SQLRETURN rc;
  if (s.paramsetSize > 1 && hasOutputs(s)) {
    rc = s.diag.error("HYC00",
                      "Optional feature not implemented: output parameters in a parameter array");
  } else if (s.paramsetSize > 1) {
    Context ctx = startCall(s);
    Result<const sql::Querier*> q = querierFor(*s.dbc, &s, ctx);
    rc = q.ok() ? runBatch(s, ctx, **q) : fail(s, q.error());
    endCall(s);
  } else {
    rc = runOnce(s);
  }
  s.putData.clear();
  return rc;
}

}  // namespace

void holdResult(Stmt& s, std::vector<ColumnInfo> columns,
                std::deque<std::vector<sql::Value>> rows) {
  closeResult(s);
  s.columns = std::move(columns);
  s.held = std::move(rows);
  s.hasResult = true;
  s.rowCount = -1;
}

SQLRETURN runQuery(Stmt& s, const std::string& sql, const std::vector<sql::Value>& args) {
  closeResult(s);
  Context ctx = startCall(s);
  Result<const sql::Querier*> q = querierFor(*s.dbc, &s, ctx);
  if (!q.ok()) {
    endCall(s);
    return fail(s, q.error());
  }
  Result<sql::Rows> rows = (*q)->query(ctx, sql, args);
  if (!rows.ok() && errors::RUZE_NOT_QUERY_SQL.matches(rows.error())) {
    Result<sql::ExecResult> done = (*q)->exec(ctx, sql, args);
    endCall(s);
    if (!done.ok()) return fail(s, done.error());
    s.rowCount = done->rowsAffected;
    s.diag.setRowCount(s.rowCount);
    return SQL_SUCCESS;
  }
  if (!rows.ok()) {
    endCall(s);
    return fail(s, rows.error());
  }
  Result<std::vector<sql::ColumnType>> types = rows->columnTypes();
  std::vector<ColumnInfo> columns;
  if (types.ok()) {
    for (const sql::ColumnType& t : *types) columns.push_back(describeColumn(t));
  } else {
    for (const std::string& name : rows->columns()) {
      ColumnInfo c;
      c.name = name;
      c.size = 32767;
      columns.push_back(std::move(c));
    }
  }
  s.columns = std::move(columns);
  s.rows = std::move(*rows);
  s.hasResult = true;
  s.dbc->streaming = &s;
  // The call's context stays with the result: SQLCancel and the timeout reach the fetches too.
  return SQL_SUCCESS;
}

SQLRETURN prepare(Stmt& s, const std::string& sql) {
  closeResult(s);
  s.prepared = false;
  // Escape clauses are translated here, per statement, so that SQL_ATTR_NOSCAN can leave a text
  // as written; the session's own escape processing is not used for that reason.
  std::string text = sql;
  if (s.noscan == SQL_NOSCAN_OFF) {
    Result<std::string> native = driver::nativeSql(sql);
    if (!native.ok()) return s.diag.error(native.error());
    text = std::move(*native);
  }
  s.markers = countMarkers(text);
  s.sql = std::move(text);
  s.prepared = true;
  s.putData.clear();
  s.puttingData.reset();
  s.pendingData.clear();
  return SQL_SUCCESS;
}

SQLRETURN execDirect(Stmt& s, const std::string& sql) {
  if (SQLRETURN rc = prepare(s, sql); rc != SQL_SUCCESS) return rc;
  s.prepared = false;
  return run(s);
}

SQLRETURN execute(Stmt& s) {
  if (!s.prepared) return s.diag.error("HY010", "Function sequence error: nothing prepared");
  // A new execution: what an abandoned data-at-execution sequence left is dropped.
  s.putData.clear();
  s.puttingData.reset();
  s.pendingData.clear();
  return run(s);
}

SQLRETURN numParams(Stmt& s, SQLSMALLINT* count) {
  if (count) *count = static_cast<SQLSMALLINT>(s.markers);
  return SQL_SUCCESS;
}

SQLRETURN paramData(Stmt& s, SQLPOINTER* token) {
  if (s.pendingData.empty() && !s.puttingData) {
    return s.diag.error("HY010", "Function sequence error: no data is needed");
  }
  if (s.puttingData) s.puttingData.reset();
  if (!s.pendingData.empty()) {
    const SQLUSMALLINT next = s.pendingData.front();
    s.pendingData.erase(s.pendingData.begin());
    s.puttingData = next;
    s.putData[next];  // present even when no piece comes: an empty value
    if (token) *token = s.params[next].value;
    return SQL_NEED_DATA;
  }
  return run(s);
}

SQLRETURN putData(Stmt& s, SQLPOINTER data, SQLLEN length) {
  if (!s.puttingData) return s.diag.error("HY010", "Function sequence error");
  const ParamBinding& p = s.params[*s.puttingData];
  if (length == SQL_NULL_DATA) {
    return s.diag.error("HYC00",
                        "Optional feature not implemented: NULL through SQLPutData "
                        "(bind the parameter with SQL_NULL_DATA instead)");
  }
  if (length == SQL_NTS && data) {
    if (p.cType == SQL_C_WCHAR) {
      const auto* units = static_cast<const SQLWCHAR*>(data);
      std::size_t n = 0;
      while (units[n] != 0) ++n;
      length = static_cast<SQLLEN>(n * sizeof(SQLWCHAR));
    } else {
      length = static_cast<SQLLEN>(std::strlen(static_cast<const char*>(data)));
    }
  }
  if (length < 0) return s.diag.error("HY090", "Invalid string or buffer length");
  if (length > 0 && !data) return s.diag.error("HY009", "Invalid use of null pointer");
  s.putData[*s.puttingData].append(static_cast<const char*>(data),
                                   static_cast<std::size_t>(length));
  return SQL_SUCCESS;
}

}  // namespace varn::odbc
