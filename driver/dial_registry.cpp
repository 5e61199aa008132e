/*
 * Keeps one process-wide map of named dial functions behind a reader-writer lock, so lookups can
 * overlap while a registration runs alone.
 */
#include "driver/dial_registry.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace varn::driver {
namespace {

struct Registry {
  std::shared_mutex lock;
  // The transparent comparator lets findDialFunc search with a string_view without building a
  // std::string.
  std::map<std::string, DialContextFunc, std::less<>> dials;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void registerDialFunc(std::string name, DialContextFunc dial) {
  Registry& r = registry();
  std::unique_lock write(r.lock);
  r.dials.insert_or_assign(std::move(name), std::move(dial));
}

std::optional<DialContextFunc> findDialFunc(std::string_view name) {
  Registry& r = registry();
  std::shared_lock read(r.lock);
  auto it = r.dials.find(name);
  if (it == r.dials.end()) return std::nullopt;
  // Returns a copy, so the caller dials after the lock is released and a later replacement does
  // not affect it.
  return it->second;
}

}  // namespace varn::driver
