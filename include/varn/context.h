// Cancellation and deadlines for calls that may block: cheap to copy, shared state underneath.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "varn/error.h"
#include "varn/export.h"

namespace varn {

class VARN_EXPORT Context {
 public:
  using Clock = std::chrono::steady_clock;

  // Never canceled, no deadline.
  static Context background() { return Context(); }
  // A child that can be canceled by the returned context's cancel(); ends when the parent ends.
  Context withCancel() const;
  // A child that also ends at `deadline` (the earlier of its own and the parent's).
  Context withDeadline(Clock::time_point deadline) const;
  Context withTimeout(Clock::duration timeout) const {
    return withDeadline(Clock::now() + timeout);
  }

  void cancel() const;
  bool done() const;
  // False for background(), which never ends: there is nothing to watch.
  bool canEnd() const { return state_ != nullptr; }
  // Why the context ended: canceled or deadline exceeded; nullopt while it is live.
  std::optional<Error> err() const;
  std::optional<Clock::time_point> deadline() const;

  // Blocks until the context ends or `until` passes; returns done().
  bool waitUntil(Clock::time_point until) const;
  // Registers a callback run once when the context ends (at once if it already has).
  // Returns an id for removeCallback; callbacks run on the cancelling thread, outside the lock.
  std::uint64_t onDone(std::function<void()> callback) const;
  // A callback the ending thread has already started may still be running when this returns:
  // what it uses must be shared with it, not owned by the caller alone.
  void removeCallback(std::uint64_t id) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Context() = default;
  std::shared_ptr<State> state_;  // null for background
};

}  // namespace varn
