/*
 * Implements cancellation that spreads from a context to those derived from it. Copies of a
 * context share one State; a child keeps its parent alive, while the parent reaches the child only
 * through a callback holding a weak pointer. A State ends once, by cancel(), by its timer or
 * through its parent, and then wakes its waiters and runs its callbacks. A context without a State
 * never ends.
 */
#include "varn/context.h"

#include <thread>

namespace varn {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  bool deadlineExceeded = false;
  std::optional<Clock::time_point> deadline;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
  // Starts at 1 because 0 means that nothing is registered.
  std::uint64_t nextId = 1;
  std::shared_ptr<State> parent;
  std::uint64_t parentCallback = 0;
  std::shared_ptr<std::jthread> timer;  // only for contexts with a deadline of their own

  // Unregisters from the parent, so that a long-lived parent does not collect the callbacks of
  // dead children.
  ~State() {
    if (parent && parentCallback) Context(parent).removeCallback(parentCallback);
    // The timer thread may hold the last reference; it must not join itself.
    if (timer && timer->get_id() == std::this_thread::get_id()) timer->detach();
  }

  void end(bool byDeadline) {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> run;
    {
      std::lock_guard lock(mu);
      if (ended) return;
      ended = true;
      deadlineExceeded = byDeadline;
      // Taken out under the lock but run after its release: a callback may use this context again,
      // and the one from withCancel() locks this very mutex.
      run.swap(callbacks);
    }
    cv.notify_all();
    for (auto& [id, fn] : run) fn();
  }
};

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  if (state_) {
    child->deadline = deadline();
    std::weak_ptr<State> weak = child;
    child->parent = state_;
    // When the parent has already ended, the callback runs at once, which is why child->parent is
    // set first; the child then starts out ended.
    child->parentCallback = Context(state_).onDone([weak] {
      if (auto c = weak.lock()) {
        bool byDeadline;
        {
          std::lock_guard lock(c->parent->mu);
          byDeadline = c->parent->deadlineExceeded;
        }
        c->end(byDeadline);
      }
    });
  }
  return Context(child);
}

Context Context::withDeadline(Clock::time_point when) const {
  Context child = withCancel();
  auto& s = *child.state_;
  // An earlier deadline taken over from the parent wins. The parent's end reaches this child, so
  // no timer of its own is needed.
  if (s.deadline && *s.deadline <= when) return child;
  s.deadline = when;
  std::weak_ptr<State> weak = child.state_;
  s.timer = std::make_shared<std::jthread>([weak, when](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is constantly false, so the wait ends only at `when` or on a stop request,
    // which the jthread's destructor makes when the State goes away early.
    if (cv.wait_until(lock, stop, when, [] { return false; }); stop.stop_requested()) return;
    if (auto c = weak.lock()) c->end(true);
  });
  return child;
}

void Context::cancel() const {
  if (state_) state_->end(false);
}

bool Context::done() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  return state_->ended;
}

std::optional<Error> Context::err() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  if (!state_->ended) return std::nullopt;
  return Error::of(ErrorKind::Canceled, state_->deadlineExceeded ? "context deadline exceeded"
                                                                 : "context canceled");
}

std::optional<Context::Clock::time_point> Context::deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

bool Context::waitUntil(Clock::time_point until) const {
  if (!state_) {
    std::this_thread::sleep_until(until);
    return false;
  }
  std::unique_lock lock(state_->mu);
  state_->cv.wait_until(lock, until, [&] { return state_->ended; });
  return state_->ended;
}

std::uint64_t Context::onDone(std::function<void()> callback) const {
  if (!state_) return 0;
  std::unique_lock lock(state_->mu);
  if (state_->ended) {
    // Released first for the same reason as in end(): the callback may lock this mutex.
    lock.unlock();
    callback();
    return 0;
  }
  std::uint64_t id = state_->nextId++;
  state_->callbacks.emplace_back(id, std::move(callback));
  return id;
}

void Context::removeCallback(std::uint64_t id) const {
  if (!state_ || id == 0) return;
  std::lock_guard lock(state_->mu);
  std::erase_if(state_->callbacks, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace varn
