#include "server/session/login_throttle.h"

#include <algorithm>

namespace varn::server {

// By default 1 failure gives 100 ms, 2 give 200 ms, 6 give 3.2 s, and 7 or more give 5 s. Doubling
// stops at the cap, so a huge count cannot overflow.
LoginThrottle::Clock::duration LoginThrottle::delayAfter(int failures) const {
  Clock::duration delay = settings_.firstDelay;
  for (int i = 1; i < failures && delay < settings_.maxDelay; ++i) delay *= 2;
  return std::min(delay, settings_.maxDelay);
}

// A record with a turn still ahead stays, however old its last failure, or new attempts would
// overtake those already queued.
bool LoginThrottle::forgotten(const Record& r, Clock::time_point now) const {
  return now - r.lastFailure > settings_.forgetAfter && r.nextTurn <= now;
}

std::optional<LoginThrottle::Clock::time_point> LoginThrottle::turn(const Who& who,
                                                                    Clock::time_point now,
                                                                    Clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  auto it = records_.find(who);
  if (it == records_.end()) return now;
  Record& r = it->second;
  if (forgotten(r, now)) {
    records_.erase(it);
    return now;
  }
  Clock::time_point at = std::max(now, r.nextTurn);
  if (at > deadline) return std::nullopt;
  r.nextTurn = at + delayAfter(r.failures);
  return at;
}

bool LoginThrottle::recordFailure(const Who& who, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = records_.find(who);
  if (it != records_.end() && forgotten(it->second, now)) {
    records_.erase(it);
    it = records_.end();
  }
  const bool first = it == records_.end();
  if (first) {
    makeRoom(now);
    it = records_.emplace(who, Record{}).first;
  }
  Record& r = it->second;
  ++r.failures;
  r.lastFailure = now;
  r.nextTurn = std::max(r.nextTurn, now + delayAfter(r.failures));
  return first;
}

void LoginThrottle::makeRoom(Clock::time_point now) {
  if (records_.size() < settings_.maxAddresses) return;
  std::erase_if(records_, [&](const auto& entry) { return forgotten(entry.second, now); });
  if (records_.size() < settings_.maxAddresses) return;
  auto quietest = std::min_element(
      records_.begin(), records_.end(),
      [](const auto& a, const auto& b) { return a.second.lastFailure < b.second.lastFailure; });
  if (quietest != records_.end()) records_.erase(quietest);
}

}  // namespace varn::server
