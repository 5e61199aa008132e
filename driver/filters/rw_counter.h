// How read/write separation spreads read transactions between a primary and its standbys:
// rwPercent is the primary's share, the rest is shared evenly by the standbys. Each round grants
// every server credits in proportion to its share (with 25 percent and one standby, 1 to the
// primary and 3 to the standby); a transaction takes one, and a new round starts when all are
// used. Counters are kept per primary address and percentage, for the whole process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varn::driver {

class RwCounter {
 public:
  enum class Destination { kPrimary = 0, kStandby = 1, kAutomatic = 2 };

  RwCounter(std::int32_t primaryPercent, std::int32_t standbyCount);

  // reset: every count to 0 and the credits of a first round for `standbyCount` standbys.
  void reset(std::int32_t standbyCount);
  std::int32_t standbyCount() const;

  // count: where one transaction goes (kAutomatic decides by the credits left), counted there;
  // `standby` is the address of the standby session, "host:port". Returns kPrimary or kStandby.
  Destination count(Destination destination, const std::string& standby);

  // The round-robin position among standbys the application listed (rwSeparate 5), advanced.
  std::size_t nextIndex();

  // Transactions sent to the primary, to `standby`, and in all.
  std::int64_t primaryTransactions() const;
  std::int64_t standbyTransactions(const std::string& standby) const;
  std::int64_t totalTransactions() const;

 private:
  // adjustNtrx, under mu_.
  void refillLocked();
  // The standby's credit slot (1 to standbyCount), given on first use when one is left; 0: none.
  std::size_t slotLocked(const std::string& standby, bool assign);
  void countLocked(Destination destination, const std::string& standby);

  // One lock for counts and credits: connections of one primary count from many threads.
  mutable std::mutex mu_;
  const std::int32_t percent_;
  std::int32_t standbyCount_ = 0;
  std::int64_t ntrxPrimary_ = 0;
  std::int64_t ntrxTotal_ = 0;
  bool primaryOnly_ = true;  // primaryPercent is exactly 1
  std::map<std::string, std::int64_t> standbyNtrx_;
  std::map<std::string, std::size_t> standbyId_;
  std::size_t indexCount_ = 0;
  // Slot 0 the primary, 1 to standbyCount the standbys.
  std::vector<std::int64_t> flag_;
  std::vector<std::int64_t> increments_;
};

// getRwCounterInstance: the process-wide counter of a primary ("host:port") and percentage; one
// whose standby count differs from `standbyCount` is reset with it.
std::shared_ptr<RwCounter> rwCounterFor(const std::string& primary, std::int32_t percent,
                                        std::int32_t standbyCount);

}  // namespace varn::driver
