// varnlite's write turns: one holder at a time, a waiter that gives up leaves the queue, a
// waiter gets a turn once it is given, and a session's seat holds one turn until it goes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "server/engine/write_turns.h"

namespace varn::server {
namespace {

using namespace std::chrono_literals;

TEST(WriteTurnsTest, AHeldTurnRefusesAnImpatientWriterAndFreesOnceGiven) {
  WriteTurns turns;
  ASSERT_TRUE(turns.take(0ms));
  EXPECT_FALSE(turns.take(0ms));
  turns.give();
  EXPECT_TRUE(turns.take(0ms)) << "a waiter that gave up left nothing queued";
  turns.give();
}

// Whether the waiter is queued when the turn is given (handed over) or asks after (finds it
// free), it gets it, and holds it then.
TEST(WriteTurnsTest, AWaiterGetsTheTurnOnceItIsGiven) {
  WriteTurns turns;
  ASSERT_TRUE(turns.take(0ms));
  auto waiter = std::async(std::launch::async, [&] { return turns.take(std::chrono::hours(1)); });
  turns.give();
  EXPECT_TRUE(waiter.get());
  EXPECT_FALSE(turns.take(0ms)) << "the waiter holds it now";
  turns.give();
}

TEST(WriteTurnsTest, ASeatTakesOnceAndGivesWhenItsSessionLeaves) {
  auto turns = std::make_shared<WriteTurns>();
  {
    WriterSeat seat(turns, 0ms);
    ASSERT_TRUE(seat.enter().ok());
    ASSERT_TRUE(seat.enter().ok()) << "a second statement of the same transaction";
    WriterSeat other(turns, 0ms);
    auto refused = other.enter();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), -6405);
  }
  EXPECT_TRUE(turns->take(0ms)) << "the seat gave its turn when it went";
  turns->give();
}

}  // namespace
}  // namespace varn::server
