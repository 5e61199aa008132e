// The head every object of the driver shares: the chain its calls go through, the filters'
// records, and its number for the log.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "driver/filter/chain.h"
#include "driver/filter/records.h"

namespace varn::driver {

enum class ObjectKind : std::uint8_t {
  kDriver,
  kConnector,
  kConnection,
  kStatement,
  kResult,
  kRows
};

// The process-wide counter that numbers the objects of `kind`.
std::atomic<std::int64_t>& idGeneratorOf(ObjectKind kind);

struct filterable {
  explicit filterable(ObjectKind kind) : idGenerator(&idGeneratorOf(kind)) {}
  // Takes `owner`'s chain and its logging and read/write records, as statements take their
  // connection's and rows their statement's, and a statistics record of its own tied to the
  // owner's.
  filterable(ObjectKind kind, const filterable& owner);

  bool filtered() const { return filterChain && !filterChain->empty(); }

  // A call that starts on this object: `own`, the object's operation for `Slot`, runs on `obj`
  // after the filters when there are any, else straight away.
  template <auto Slot, typename Own, typename Obj, typename... A>
  typename chain_detail::SlotSignature<decltype(Slot)>::Returns throughChain(Own own, Obj& obj,
                                                                             A&&... args) const {
    if (!filtered()) return std::invoke(own, obj, std::forward<A>(args)...);
    return filterChain->start<Slot>(std::move(own), obj, std::forward<A>(args)...);
  }

  std::shared_ptr<FilterChain> filterChain;
  std::shared_ptr<RwInfo> rwInfo;
  std::shared_ptr<LogInfo> logInfo;
  std::shared_ptr<RecoverInfo> recoverInfo;
  std::shared_ptr<StatInfo> statInfo;
  mutable std::int64_t objId = -1;  // numbered on first use, which may be a read
  std::atomic<std::int64_t>* idGenerator;
};

}  // namespace varn::driver
