// The order in which a database's sessions write: one at a time, in the order they asked.
//
// SQLite lets one connection write at a time and makes the others wait in its busy handler,
// which sleeps and retries with sleeps that grow to 100 ms: under contention a writer that just
// missed the lock sleeps while others take it, and some wait most of a second. Here a session
// takes its turn before its first write and keeps it until its transaction ends, so writers of
// this server never meet in SQLite's lock, and a waiter is woken the moment its turn comes,
// first come first served. SQLite's busy handler stays for another process on the same file.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "varn/result.h"

namespace varn::server {

class WriteTurns {
 public:
  // Waits for the turn at most `patience`; false when it did not come by then.
  bool take(std::chrono::milliseconds patience);
  // Hands the turn to the longest waiter, or frees it.
  void give();

 private:
  struct Waiter {
    std::condition_variable wake;
    bool granted = false;
  };
  std::mutex mutex_;
  bool held_ = false;
  std::deque<Waiter*> waiting_;
};

// One session's place in its database's turns. Not thread-safe: a session runs one statement at
// a time.
class WriterSeat {
 public:
  WriterSeat(std::shared_ptr<WriteTurns> turns, std::chrono::milliseconds patience)
      : turns_(std::move(turns)), patience_(patience) {}
  ~WriterSeat() { leave(); }
  WriterSeat(const WriterSeat&) = delete;
  WriterSeat& operator=(const WriterSeat&) = delete;

  // Before a statement that writes: the turn, unless the session holds it already. A turn that
  // does not come within the patience fails as a locked database does.
  Status enter();
  // After every statement: the turn goes on once the session's transaction has ended.
  void leaveIfDone(sqlite3* db);
  void leave();

 private:
  std::shared_ptr<WriteTurns> turns_;
  std::chrono::milliseconds patience_;
  bool held_ = false;
};

}  // namespace varn::server
