/*
 * Numbers objects by kind and builds the head of an object made by another one, sharing the
 * owner's records but giving it fresh statistics.
 */
#include "driver/filter/filterable.h"

#include <array>
#include <chrono>

namespace varn::driver {

// The array needs one counter for each ObjectKind value; all start at zero.
std::atomic<std::int64_t>& idGeneratorOf(ObjectKind kind) {
  static std::array<std::atomic<std::int64_t>, 6> generators{};
  return generators[static_cast<std::size_t>(kind)];
}

filterable::filterable(ObjectKind kind, const filterable& owner)
    : filterChain(owner.filterChain),
      rwInfo(owner.rwInfo),
      logInfo(owner.logInfo),
      statInfo(StatInfo::childOf(owner.statInfo)),
      idGenerator(&idGeneratorOf(kind)) {}

std::shared_ptr<StatInfo> StatInfo::childOf(const std::shared_ptr<StatInfo>& parent) {
  if (!parent) return nullptr;
  auto child = std::make_shared<StatInfo>();
  child->connStat = parent->connStat;
  // Keeps the link one step deep: rows made from a statement point at the connection's record, not
  // the statement's.
  child->connection = parent->connection ? parent->connection : parent;
  return child;
}

void StatInfo::setConstructNano() {
  constructNano = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
}

}  // namespace varn::driver
