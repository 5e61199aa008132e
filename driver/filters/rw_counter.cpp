/*
 * Turns a percentage into whole-number credits and charges transactions against them. count is the
 * centre: under one lock it starts a new round if the last is used up, chooses a server when the
 * caller left that open, and charges the choice. The constructor runs reset first, because the
 * credits must exist before anything is counted. Methods ending in Locked expect mu_ to be held.
 * rwCounterFor shares one counter among callers with the same key.
 */
#include "driver/filters/rw_counter.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace varn::driver {

RwCounter::RwCounter(std::int32_t primaryPercent, std::int32_t standbyCount)
    : percent_(std::clamp(primaryPercent, 0, 100)) {
  reset(standbyCount);
}

void RwCounter::reset(std::int32_t standbyCount) {
  std::lock_guard lock(mu_);
  standbyCount_ = std::max(standbyCount, 0);
  ntrxPrimary_ = 0;
  ntrxTotal_ = 0;
  standbyNtrx_.clear();
  standbyId_.clear();
  // Each standby gets standbyShare, so the primary's part is multiplied by the standby count to
  // keep the ratio. With 25 percent and two standbys, 50 and 75 divided by 25 give 2 for the
  // primary and 3 for each standby: 2 of 8.
  const std::int64_t primaryShare = std::int64_t{percent_} * standbyCount_;
  const std::int64_t standbyShare = 100 - percent_;
  const std::int64_t g =
      primaryShare == 0 || standbyShare == 0 ? 1 : std::gcd(primaryShare, standbyShare);
  increments_.assign(static_cast<std::size_t>(standbyCount_) + 1, standbyShare / g);
  increments_[0] = primaryShare / g;
  flag_ = increments_;
  primaryOnly_ = standbyCount_ < 1 || percent_ == 100;
}

std::int32_t RwCounter::standbyCount() const {
  std::lock_guard lock(mu_);
  return standbyCount_;
}

void RwCounter::refillLocked() {
  if (ntrxTotal_ == std::numeric_limits<std::int64_t>::max()) {
    std::int64_t smallest = ntrxPrimary_;
    for (const auto& [address, n] : standbyNtrx_) smallest = std::min(smallest, n);
    if (smallest > 0) {
      ntrxPrimary_ /= smallest;
      ntrxTotal_ /= smallest;
      for (auto& [address, n] : standbyNtrx_) n /= smallest;
    }
  }
  std::int64_t standbyCredit = 0;
  for (std::size_t i = 1; i < flag_.size(); ++i) standbyCredit += flag_[i];
  if (flag_[0] <= 0 && standbyCredit <= 0) {
    // Credits are added, not set: a primary at -2 with an increment of 1 starts the round at -1,
    // so transactions forced on it count against its share.
    for (std::size_t i = 0; i < flag_.size(); ++i) flag_[i] += increments_[i];
  }
}

std::size_t RwCounter::slotLocked(const std::string& standby, bool assign) {
  if (auto it = standbyId_.find(standby); it != standbyId_.end()) return it->second;
  const std::size_t next = standbyId_.size() + 1;
  // 0 is also the primary's index, so callers test for it before using flag_. A standby beyond the
  // last slot is counted but has no credits.
  if (!assign || next > static_cast<std::size_t>(standbyCount_)) return 0;
  standbyId_[standby] = next;
  return next;
}

void RwCounter::countLocked(Destination destination, const std::string& standby) {
  if (destination == Destination::kPrimary) {
    ++ntrxPrimary_;
    --flag_[0];
  } else {
    ++standbyNtrx_[standby];
    if (std::size_t slot = slotLocked(standby, true); slot != 0) --flag_[slot];
  }
  // Past the largest count the refill divides every count down again.
  if (ntrxTotal_ < std::numeric_limits<std::int64_t>::max()) ++ntrxTotal_;
}

RwCounter::Destination RwCounter::count(Destination destination, const std::string& standby) {
  std::lock_guard lock(mu_);
  refillLocked();
  if (destination == Destination::kAutomatic) {
    destination = Destination::kStandby;
    if (primaryOnly_) {
      destination = Destination::kPrimary;
    } else {
      // This lookup assigns no slot; countLocked does that once the standby is chosen. With
      // credits 1 and 3 the order is standby three times, then primary: at 1 against 1 the standby
      // still wins, at 1 against 0 the primary does.
      const std::size_t slot = slotLocked(standby, false);
      const std::int64_t own = slot != 0 ? flag_[slot] : 0;
      const std::int64_t primary = flag_[0];
      std::int64_t standbyCredit = 0;
      for (std::size_t i = 1; i < flag_.size(); ++i) standbyCredit += flag_[i];
      if (own < primary && standbyCredit < primary) destination = Destination::kPrimary;
    }
  }
  countLocked(destination, standby);
  return destination;
}

std::size_t RwCounter::nextIndex() {
  std::lock_guard lock(mu_);
  return indexCount_++;
}

std::int64_t RwCounter::primaryTransactions() const {
  std::lock_guard lock(mu_);
  return ntrxPrimary_;
}

std::int64_t RwCounter::standbyTransactions(const std::string& standby) const {
  std::lock_guard lock(mu_);
  auto it = standbyNtrx_.find(standby);
  return it == standbyNtrx_.end() ? 0 : it->second;
}

std::int64_t RwCounter::totalTransactions() const {
  std::lock_guard lock(mu_);
  return ntrxTotal_;
}

std::shared_ptr<RwCounter> rwCounterFor(const std::string& primary, std::int32_t percent,
                                        std::int32_t standbyCount) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<RwCounter>> counters;
  std::string key = primary;
  std::replace(key.begin(), key.end(), ':', '_');
  key += "_" + std::to_string(percent);
  // The lock order is mu, then the counter's mu_. A reset clears the counts for all holders of the
  // shared counter.
  std::lock_guard lock(mu);
  std::shared_ptr<RwCounter>& counter = counters[key];
  if (!counter) {
    counter = std::make_shared<RwCounter>(percent, standbyCount);
  } else if (counter->standbyCount() != standbyCount) {
    counter->reset(standbyCount);
  }
  return counter;
}

}  // namespace varn::driver
