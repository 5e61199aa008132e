#include "server/engine/write_turns.h"

#include <algorithm>

#include "server/engine/server_errors.h"

namespace varn::server {

bool WriteTurns::take(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  if (!held_ && waiting_.empty()) {
    held_ = true;
    return true;
  }
  Waiter me;
  waiting_.push_back(&me);
  if (me.wake.wait_for(lock, patience, [&] { return me.granted; })) return true;
  // Not granted, so still queued: give() only removes the waiter it hands the turn to.
  waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &me));
  return false;
}

void WriteTurns::give() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) {
    held_ = false;
    return;
  }
  // Handed over while held, so no newcomer slips in between.
  Waiter* next = waiting_.front();
  waiting_.pop_front();
  next->granted = true;
  next->wake.notify_one();
}

Status WriterSeat::enter() {
  if (held_) return okStatus();
  if (!turns_->take(patience_)) {
    return serverError(kErrBusy, "database is locked: another session kept writing too long");
  }
  held_ = true;
  return okStatus();
}

void WriterSeat::leaveIfDone(sqlite3* db) {
  if (held_ && sqlite3_get_autocommit(db) != 0) leave();
}

void WriterSeat::leave() {
  if (!held_) return;
  held_ = false;
  turns_->give();
}

}  // namespace varn::server
