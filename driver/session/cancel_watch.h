// Turns a caller's context ending during an operation into closing the session: a request blocked
// on the socket then fails at once, and the operation reports the context's error in place of the
// broken read or write it saw.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "varn/context.h"
#include "varn/result.h"

namespace varn {

struct VarnConnection;

class CancelWatch {
 public:
  // Watches `ctx` for an operation on `session`. A context that has ended already is refused with
  // its own error and the operation must not start; one that can never end is not watched.
  static Result<CancelWatch> start(const Context& ctx, VarnConnection& session);

  CancelWatch() = default;
  CancelWatch(CancelWatch&& other) noexcept;
  CancelWatch& operator=(CancelWatch&& other) noexcept;
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;
  // Stops watching; a close the context started is finished first, so the session is never
  // touched after the watch is gone.
  ~CancelWatch();

  // The context's error (kind Canceled) once it has ended while watched, closing the session.
  std::optional<Error> cause() const;
  // A failed operation under this watch ends with the context's error when the context closed
  // the session, whatever broken read or write the operation itself saw.
  template <typename T>
  Result<T> settle(Result<T> result) const {
    if (result.ok()) return result;
    if (std::optional<Error> why = cause()) return *why;
    return result;
  }

 private:
  struct State {
    std::mutex mu;
    VarnConnection* session = nullptr;
    bool fired = false;
  };
  void release();

  Context ctx_ = Context::background();
  std::shared_ptr<State> state_;
  std::uint64_t callback_ = 0;
};

}  // namespace varn
