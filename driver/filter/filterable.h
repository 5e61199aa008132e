// The head every object of the driver shares: the chain its calls go through, the filters'
// records, and its number for the log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "driver/filter/records.h"

namespace varn::driver {

class FilterChain;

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

  // A call that starts on this object: a chain of its own at the first filter, when there are
  // filters; none when the call goes straight to the object's own operation.
  std::optional<FilterChain> startCall() const;

  std::shared_ptr<FilterChain> filterChain;
  std::shared_ptr<RwInfo> rwInfo;
  std::shared_ptr<LogInfo> logInfo;
  std::shared_ptr<RecoverInfo> recoverInfo;
  std::shared_ptr<StatInfo> statInfo;
  mutable std::int64_t objId = -1;  // numbered on first use, which may be a read
  std::atomic<std::int64_t>* idGenerator;
};

}  // namespace varn::driver
