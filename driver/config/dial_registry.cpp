#include "varn/dial.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace varn::driver {
namespace {

struct Registry {
  std::shared_mutex lock;
  std::map<std::string, DialFunc, std::less<>> dials;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void registerDialFunc(std::string name, DialFunc dial) {
  Registry& r = registry();
  std::unique_lock write(r.lock);
  r.dials.insert_or_assign(std::move(name), std::move(dial));
}

std::optional<DialFunc> findDialFunc(std::string_view name) {
  Registry& r = registry();
  std::shared_lock read(r.lock);
  auto it = r.dials.find(name);
  if (it == r.dials.end()) return std::nullopt;
  return it->second;
}

}  // namespace varn::driver
