// Slows password guessing. After a failed login from an address, that address's next attempts
// are checked one at a time, each after a delay that doubles with every failure up to a cap; an
// address that has been quiet for a while starts afresh. Other addresses are never delayed.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace varn::server {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Settings {
    Clock::duration firstDelay = std::chrono::milliseconds(100);
    Clock::duration maxDelay = std::chrono::seconds(5);
    // Failures older than this, with no later one, are forgotten.
    Clock::duration forgetAfter = std::chrono::seconds(60);
    // Addresses remembered at most; the one quiet longest makes room for a new one.
    std::size_t maxAddresses = 4096;
  };

  LoginThrottle() : LoginThrottle(Settings{}) {}
  explicit LoginThrottle(Settings settings) : settings_(settings) {}

  // When an attempt from `address` made at `now` may be checked: `now` for an address without
  // recent failures, else its turn after the ones before it. Nothing when that turn comes after
  // `deadline`: the attempt is refused unchecked and takes no turn.
  std::optional<Clock::time_point> turn(const std::string& address, Clock::time_point now,
                                        Clock::time_point deadline);

  // Records a failed attempt; true when it is the first of a burst (the address was quiet).
  bool recordFailure(const std::string& address, Clock::time_point now);

 private:
  struct Record {
    int failures = 0;
    Clock::time_point lastFailure;
    Clock::time_point nextTurn;
  };
  Clock::duration delayAfter(int failures) const;
  bool forgotten(const Record& r, Clock::time_point now) const;
  void makeRoom(Clock::time_point now);

  Settings settings_;
  std::mutex mutex_;
  std::unordered_map<std::string, Record> records_;
};

}  // namespace varn::server
