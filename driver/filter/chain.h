// The chain a call runs through: each operation runs the filter at `fpos` (advancing it), and past
// the last filter the object's own operation. A filter continues a call by calling the chain's
// operation of the same name again, so the filters run in list order, each wrapping the rest.
//
// A chain belongs to one connection (shared by its statements, results and rows) or to one
// connector, and serves one call at a time. Operations that this access layer does not offer
// (the scan type of a column, switching to the next result set) run the filters and then
// answer that they are not supported.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "driver/filter/filter.h"

namespace varn::driver {

class FilterChain {
 public:
  static constexpr std::size_t kCapacity = 5;

  FilterChain() { filters_.reserve(kCapacity); }

  // Chains are built once, when their object is made.
  void add(std::unique_ptr<Filter> filter) { filters_.push_back(std::move(filter)); }
  const std::vector<std::unique_ptr<Filter>>& filters() const { return filters_; }
  bool empty() const { return filters_.empty(); }

  // A call starts at the first filter.
  void start() { fpos_ = 0; }
  std::int64_t fpos() const { return fpos_; }

  Status VarnConnectionBegin(VarnConn& conn);
  Status VarnConnectionBeginTx(VarnConn& conn, const Context& ctx, std::int32_t isolation,
                               bool readOnly);
  Status VarnConnectionCheckNamedValue(VarnConn& conn, sql::Value& value);
  Status VarnConnectionClose(VarnConn& conn);
  Status VarnConnectionCommit(VarnConn& conn);
  Result<sql::ExecResult> VarnConnectionExec(VarnConn& conn, std::string_view sql, Args args);
  Result<sql::ExecResult> VarnConnectionExecContext(VarnConn& conn, const Context& ctx,
                                                    std::string_view sql, Args args);
  Status VarnConnectionPing(VarnConn& conn, const Context& ctx);
  StmtResult VarnConnectionPrepare(VarnConn& conn, std::string_view sql);
  StmtResult VarnConnectionPrepareContext(VarnConn& conn, const Context& ctx, std::string_view sql);
  RowsResult VarnConnectionQuery(VarnConn& conn, std::string_view sql, Args args);
  RowsResult VarnConnectionQueryContext(VarnConn& conn, const Context& ctx, std::string_view sql,
                                        Args args);
  Status VarnConnectionResetSession(VarnConn& conn, const Context& ctx);
  Status VarnConnectionRollback(VarnConn& conn);
  Result<std::unique_ptr<sql::Conn>> VarnConnectorConnect(VarnConnector& connector,
                                                          const Context& ctx);
  sql::Driver& VarnConnectorDriver(VarnConnector& connector);
  Result<std::unique_ptr<sql::Conn>> VarnDriverOpen(VarnDriver& driver, std::string_view dsn);
  Result<std::shared_ptr<sql::Connector>> VarnDriverOpenConnector(VarnDriver& driver,
                                                                  std::string_view dsn);
  Result<std::int64_t> VarnResultLastInsertId(VarnResult& result);
  Result<std::int64_t> VarnResultRowsAffected(VarnResult& result);
  Status VarnRowsClose(VarnRows& rows);
  std::string VarnRowsColumnTypeDatabaseTypeName(VarnRows& rows, std::size_t index);
  std::optional<std::int64_t> VarnRowsColumnTypeLength(VarnRows& rows, std::size_t index);
  std::optional<bool> VarnRowsColumnTypeNullable(VarnRows& rows, std::size_t index);
  std::optional<std::pair<std::int64_t, std::int64_t>> VarnRowsColumnTypePrecisionScale(
      VarnRows& rows, std::size_t index);
  std::string VarnRowsColumnTypeScanType(VarnRows& rows, std::size_t index);
  const std::vector<std::string>& VarnRowsColumns(const VarnRows& rows);
  bool VarnRowsHasNextResultSet(VarnRows& rows);
  Status VarnRowsNext(VarnRows& rows, std::vector<sql::Value>& dest);
  Status VarnRowsNextResultSet(VarnRows& rows);
  Status VarnStatementCheckNamedValue(VarnStatement& stmt, sql::Value& value);
  Status VarnStatementClose(VarnStatement& stmt);
  Result<sql::ExecResult> VarnStatementExec(VarnStatement& stmt, Args args);
  Result<sql::ExecResult> VarnStatementExecContext(VarnStatement& stmt, const Context& ctx,
                                                   Args args);
  int VarnStatementNumInput(const VarnStatement& stmt);
  RowsResult VarnStatementQuery(VarnStatement& stmt, Args args);
  RowsResult VarnStatementQueryContext(VarnStatement& stmt, const Context& ctx, Args args);
  Result<sql::BatchResult> VarnStatementExecBatch(VarnStatement& stmt, const Context& ctx,
                                                  BatchRows rows);

 private:
  // The filter at `fpos` for `slot`, or past the end `last`.
  template <typename R, typename Obj, typename... P, typename Last>
  R step(R (Filter::*slot)(FilterChain&, Obj&, P...), Last last, Obj& obj,
         std::type_identity_t<P>... args);

  std::vector<std::unique_ptr<Filter>> filters_;
  std::int64_t fpos_ = 0;
};

}  // namespace varn::driver
