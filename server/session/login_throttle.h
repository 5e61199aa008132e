// Slows password guessing. After a failed login of an account from an address, that account's
// next attempts from there are checked one at a time, each after a delay that doubles with every
// failure up to a cap; a pair that has been quiet for a while starts afresh. Other accounts and
// other addresses are never delayed: guessing one account's password keeps no one else out, and
// the guessing rate stays bounded for every account and address.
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
    // Account and address pairs remembered at most; the one quiet longest makes room for a new
    // one.
    std::size_t maxAddresses = 4096;
  };

  LoginThrottle() : LoginThrottle(Settings{}) {}
  explicit LoginThrottle(Settings settings) : settings_(settings) {}

  // Who attempts a login: the account named and the address the attempt comes from.
  struct Who {
    std::string account;
    std::string address;
    bool operator==(const Who&) const = default;
  };

  // When an attempt of `who` made at `now` may be checked: `now` for an account and address
  // without recent failures, else its turn after the ones before it. Nothing when that turn comes
  // after `deadline`: the attempt is refused unchecked and takes no turn.
  std::optional<Clock::time_point> turn(const Who& who, Clock::time_point now,
                                        Clock::time_point deadline);

  // Records a failed attempt; true when it is the first of a burst (the pair was quiet).
  bool recordFailure(const Who& who, Clock::time_point now);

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
  struct WhoHash {
    std::size_t operator()(const Who& w) const {
      return std::hash<std::string>()(w.account) * 31 + std::hash<std::string>()(w.address);
    }
  };
  std::unordered_map<Who, Record, WhoHash> records_;
};

}  // namespace varn::server
