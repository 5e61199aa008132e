/*
 * Ties a context to a session through a small State block that the watch and its onDone callback
 * share. The mutex in it settles which comes first. Either the callback closes the session with
 * the lock held, or release clears the pointer and a later callback finds nothing to close.
 */
#include "driver/session/cancel_watch.h"

#include <utility>

#include "driver/session/connection_record.h"

namespace varn {

Result<CancelWatch> CancelWatch::start(const Context& ctx, VarnConnection& session) {
  if (std::optional<Error> ended = ctx.err()) return *ended;
  if (!ctx.canEnd()) return CancelWatch();
  CancelWatch watch;
  watch.ctx_ = ctx;
  watch.state_ = std::make_shared<State>();
  watch.state_->session = &session;
  // Runs on the thread that ends the context, or here at once if it has ended meanwhile.
  watch.callback_ = ctx.onDone([state = watch.state_, ctx] {
    std::lock_guard lock(state->mu);
    if (state->session == nullptr) return;
    state->fired = true;
    // The reason is stored before the close, so a thread that finds the session closed can already
    // read it from canceled().
    if (std::optional<Error> why = ctx.err()) state->session->setCanceled(*why);
    closeSession(*state->session);
  });
  return watch;
}

CancelWatch::CancelWatch(CancelWatch&& other) noexcept
    : ctx_(std::move(other.ctx_)),
      state_(std::move(other.state_)),
      callback_(std::exchange(other.callback_, 0)) {}

CancelWatch& CancelWatch::operator=(CancelWatch&& other) noexcept {
  if (this != &other) {
    // The old watch ends first; its callback holds its own reference to the old State and could
    // otherwise still close that session.
    release();
    ctx_ = std::move(other.ctx_);
    state_ = std::move(other.state_);
    callback_ = std::exchange(other.callback_, 0);
  }
  return *this;
}

CancelWatch::~CancelWatch() {
  release();
}

void CancelWatch::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    state_->session = nullptr;
  }
  ctx_.removeCallback(callback_);
  callback_ = 0;
}

std::optional<Error> CancelWatch::cause() const {
  if (!state_) return std::nullopt;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->fired) return std::nullopt;
  }
  return ctx_.err();
}

}  // namespace varn
