/*
 * Derives contexts from the background one, ends them by cancel or by deadline, and checks that
 * the end reaches children, waiters and the callbacks still registered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "varn/context.h"

namespace varn {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  Context bg = Context::background();
  EXPECT_FALSE(bg.done());
  EXPECT_FALSE(bg.err().has_value());
  EXPECT_FALSE(bg.deadline().has_value());
}

TEST(ContextTest, CancelReachesChildrenAndCallbacks) {
  Context parent = Context::background().withCancel();
  Context child = parent.withCancel();
  std::atomic<int> calls{0};
  child.onDone([&] { ++calls; });
  parent.cancel();
  EXPECT_TRUE(child.done());
  EXPECT_EQ(child.err()->text(), "context canceled");
  // The count is read right after cancel, so the callback must have run by the time cancel
  // returns.
  EXPECT_EQ(calls, 1);
  child.onDone([&] { ++calls; });  // already ended: runs at once
  EXPECT_EQ(calls, 2);
}

TEST(ContextTest, DeadlineEndsTheContextAndWakesWaiters) {
  Context ctx = Context::background().withTimeout(30ms);
  // True means the context ended before the 5 s limit: the 30 ms deadline has to cut the wait
  // short.
  EXPECT_TRUE(ctx.waitUntil(Context::Clock::now() + 5s));
  // A passed deadline has the same kind as a cancel; the text tells them apart.
  EXPECT_EQ(ctx.err()->kind(), ErrorKind::Canceled);
  EXPECT_EQ(ctx.err()->text(), "context deadline exceeded");
  // A child cannot extend its parent's deadline.
  Context child = ctx.withTimeout(1h);
  EXPECT_EQ(child.deadline(), ctx.deadline());
  EXPECT_TRUE(child.done());
}

TEST(ContextTest, RemovedCallbackDoesNotRun) {
  Context ctx = Context::background().withCancel();
  bool ran = false;
  auto id = ctx.onDone([&] { ran = true; });
  ctx.removeCallback(id);
  ctx.cancel();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace varn
