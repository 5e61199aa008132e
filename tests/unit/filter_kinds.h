// The filters of an object's chain by kind, in chain order, for tests on chain building.
#pragma once

#include <string>
#include <vector>

#include "driver/filter/chain.h"
#include "driver/filters/filters.h"

namespace varn::driver {

inline std::vector<std::string> filterKinds(const filterable& object) {
  std::vector<std::string> names;
  if (!object.filterChain) return names;
  for (const auto& filter : object.filterChain->filters()) {
    const Filter* f = filter.get();
    if (dynamic_cast<const logFilter*>(f) != nullptr) names.push_back("log");
    if (dynamic_cast<const statFilter*>(f) != nullptr) names.push_back("stat");
    if (dynamic_cast<const reconnectFilter*>(f) != nullptr) names.push_back("reconnect");
    if (dynamic_cast<const rwFilter*>(f) != nullptr) names.push_back("rw");
  }
  return names;
}

}  // namespace varn::driver
