// The filter interface: one operation per call a filter can intercept, in a fixed slot order.
// Each takes the chain and the object, then the arguments of the object's operation of the same
// name, and returns that operation's results. A filter continues a call by invoking the chain's
// operation of the same name; every operation here does just that, so a filter overrides only what
// it adds to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varn/context.h"
#include "varn/result.h"
#include "varn/sql/driver.h"

namespace varn::driver {

class FilterChain;
class VarnConn;
class VarnConnector;
class VarnDriver;
class VarnStatement;
class VarnRows;
struct VarnResult;

using Args = std::span<const sql::Value>;
using BatchRows = std::span<const std::vector<sql::Value>>;
using RowsResult = Result<std::unique_ptr<sql::DriverRows>>;
using StmtResult = Result<std::unique_ptr<sql::DriverStmt>>;

class Filter {
 public:
  virtual ~Filter() = default;

  virtual Status VarnConnectionBegin(FilterChain& chain, VarnConn& conn);
  virtual Status VarnConnectionBeginTx(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                       std::int32_t isolation, bool readOnly);
  virtual Status VarnConnectionCheckNamedValue(FilterChain& chain, VarnConn& conn,
                                               sql::Value& value);
  virtual Status VarnConnectionClose(FilterChain& chain, VarnConn& conn);
  virtual Status VarnConnectionCommit(FilterChain& chain, VarnConn& conn);
  virtual Result<sql::ExecResult> VarnConnectionExec(FilterChain& chain, VarnConn& conn,
                                                     std::string_view sql, Args args);
  virtual Result<sql::ExecResult> VarnConnectionExecContext(FilterChain& chain, VarnConn& conn,
                                                            const Context& ctx,
                                                            std::string_view sql, Args args);
  virtual Status VarnConnectionPing(FilterChain& chain, VarnConn& conn, const Context& ctx);
  virtual StmtResult VarnConnectionPrepare(FilterChain& chain, VarnConn& conn,
                                           std::string_view sql);
  virtual StmtResult VarnConnectionPrepareContext(FilterChain& chain, VarnConn& conn,
                                                  const Context& ctx, std::string_view sql);
  virtual RowsResult VarnConnectionQuery(FilterChain& chain, VarnConn& conn, std::string_view sql,
                                         Args args);
  virtual RowsResult VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn,
                                                const Context& ctx, std::string_view sql,
                                                Args args);
  virtual Status VarnConnectionResetSession(FilterChain& chain, VarnConn& conn, const Context& ctx);
  virtual Status VarnConnectionRollback(FilterChain& chain, VarnConn& conn);
  virtual Result<std::unique_ptr<sql::Conn>> VarnConnectorConnect(FilterChain& chain,
                                                                  VarnConnector& connector,
                                                                  const Context& ctx);
  // Null at the end of a chain that no call of the connector started.
  virtual sql::Driver* VarnConnectorDriver(FilterChain& chain, VarnConnector& connector);
  virtual Result<std::unique_ptr<sql::Conn>> VarnDriverOpen(FilterChain& chain, VarnDriver& driver,
                                                            std::string_view dsn);
  virtual Result<std::shared_ptr<sql::Connector>> VarnDriverOpenConnector(FilterChain& chain,
                                                                          VarnDriver& driver,
                                                                          std::string_view dsn);
  virtual Result<std::int64_t> VarnResultLastInsertId(FilterChain& chain, VarnResult& result);
  virtual Result<std::int64_t> VarnResultRowsAffected(FilterChain& chain, VarnResult& result);
  virtual Status VarnRowsClose(FilterChain& chain, VarnRows& rows);
  virtual std::string VarnRowsColumnTypeDatabaseTypeName(FilterChain& chain, VarnRows& rows,
                                                         std::size_t index);
  // The values below are nullopt when not known.
  virtual std::optional<std::int64_t> VarnRowsColumnTypeLength(FilterChain& chain, VarnRows& rows,
                                                               std::size_t index);
  virtual std::optional<bool> VarnRowsColumnTypeNullable(FilterChain& chain, VarnRows& rows,
                                                         std::size_t index);
  virtual std::optional<std::pair<std::int64_t, std::int64_t>> VarnRowsColumnTypePrecisionScale(
      FilterChain& chain, VarnRows& rows, std::size_t index);
  // The name of the value kind the column is read into; empty when not known.
  virtual std::string VarnRowsColumnTypeScanType(FilterChain& chain, VarnRows& rows,
                                                 std::size_t index);
  virtual const std::vector<std::string>& VarnRowsColumns(FilterChain& chain, const VarnRows& rows);
  virtual bool VarnRowsHasNextResultSet(FilterChain& chain, VarnRows& rows);
  virtual Status VarnRowsNext(FilterChain& chain, VarnRows& rows, std::vector<sql::Value>& dest);
  virtual Status VarnRowsNextResultSet(FilterChain& chain, VarnRows& rows);
  virtual Status VarnStatementCheckNamedValue(FilterChain& chain, VarnStatement& stmt,
                                              sql::Value& value);
  virtual Status VarnStatementClose(FilterChain& chain, VarnStatement& stmt);
  virtual Result<sql::ExecResult> VarnStatementExec(FilterChain& chain, VarnStatement& stmt,
                                                    Args args);
  virtual Result<sql::ExecResult> VarnStatementExecContext(FilterChain& chain, VarnStatement& stmt,
                                                           const Context& ctx, Args args);
  virtual int VarnStatementNumInput(FilterChain& chain, const VarnStatement& stmt);
  virtual RowsResult VarnStatementQuery(FilterChain& chain, VarnStatement& stmt, Args args);
  virtual RowsResult VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt,
                                               const Context& ctx, Args args);
  // Batches are their own call here rather than an argument list whose last entry holds the rows,
  // so they get a slot after the others.
  virtual Result<sql::BatchResult> VarnStatementExecBatch(FilterChain& chain, VarnStatement& stmt,
                                                          const Context& ctx, BatchRows rows);
};

}  // namespace varn::driver
