// The chain a call runs through: the filters in list order, each wrapping the rest, and past the
// last filter the object's own operation. A filter continues a call by calling the chain's
// operation of the same name again.
//
// A chain's filters belong to one connection (shared by its statements, results and rows) or to
// one connector. An object starts a call with its own operation for it, so the chain knows the
// objects by name only. The position is the call's own: each filter receives a chain that starts
// after it, so a filter that starts another call on the same object never moves the position of
// the call it is in. An operation that no object starts (the scan type of a column, switching to
// the next result set), or one a filter continues inside a call of another, runs the remaining
// filters and then answers that it is not supported.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "driver/filter/filter.h"

namespace varn::driver {

namespace chain_detail {

template <typename Slot>
struct SlotSignature;

template <typename R, typename Obj, typename... P>
struct SlotSignature<R (Filter::*)(FilterChain&, Obj&, P...)> {
  using Returns = R;
  using OwnOperation = std::function<R(Obj&, P...)>;
};

// One address per slot, so that the end of a chain tells whether its call was started there.
template <auto Slot>
inline constexpr char kSlotTag = 0;

template <typename R>
R notSupported() {
  if constexpr (std::is_constructible_v<R, Error>) {
    return Error::of(ErrorKind::Other, "varn: operation not supported");
  } else if constexpr (std::is_reference_v<R>) {
    static const std::remove_cvref_t<R> kNone{};
    return kNone;
  } else {
    return R{};
  }
}

}  // namespace chain_detail

class FilterChain {
 public:
  static constexpr std::size_t kCapacity = 5;

  FilterChain() { filters_->reserve(kCapacity); }

  // Chains are built once, when their object is made.
  void add(std::unique_ptr<Filter> filter) { filters_->push_back(std::move(filter)); }
  const std::vector<std::unique_ptr<Filter>>& filters() const { return *filters_; }
  bool empty() const { return filters_->empty(); }

  // The index of the filter this chain continues with.
  std::int64_t fpos() const { return static_cast<std::int64_t>(fpos_); }

  // Starts a call of `Slot` at the first filter; `own` is the object's operation that ends it.
  template <auto Slot, typename Own, typename Obj, typename... A>
  typename chain_detail::SlotSignature<decltype(Slot)>::Returns start(Own own, Obj& obj,
                                                                      A&&... args) const {
    const typename chain_detail::SlotSignature<decltype(Slot)>::OwnOperation ends(std::move(own));
    FilterChain call(filters_, &chain_detail::kSlotTag<Slot>, &ends);
    return call.step<Slot>(obj, std::forward<A>(args)...);
  }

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
  sql::Driver* VarnConnectorDriver(VarnConnector& connector);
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
  using Filters = std::vector<std::unique_ptr<Filter>>;

  FilterChain(std::shared_ptr<Filters> filters, const void* slot, const void* own)
      : filters_(std::move(filters)), slot_(slot), own_(own) {}

  // The filter at the position for `Slot`, or past the end the call's own operation.
  template <auto Slot, typename Obj, typename... A>
  typename chain_detail::SlotSignature<decltype(Slot)>::Returns step(Obj& obj, A&&... args) {
    using Signature = chain_detail::SlotSignature<decltype(Slot)>;
    if (fpos_ < filters_->size()) {
      FilterChain rest = *this;
      ++rest.fpos_;
      return ((*filters_)[fpos_].get()->*Slot)(rest, obj, std::forward<A>(args)...);
    }
    if (slot_ != &chain_detail::kSlotTag<Slot>) {
      return chain_detail::notSupported<typename Signature::Returns>();
    }
    return (*static_cast<const typename Signature::OwnOperation*>(own_))(obj,
                                                                         std::forward<A>(args)...);
  }

  // Shared by the chain of every call; copying a chain copies the call and its position.
  std::shared_ptr<Filters> filters_ = std::make_shared<Filters>();
  std::size_t fpos_ = 0;
  // The slot the call was started for and its own operation, a SlotSignature::OwnOperation.
  const void* slot_ = nullptr;
  const void* own_ = nullptr;
};

}  // namespace varn::driver
