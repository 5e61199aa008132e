// The spread of read transactions between a primary and its standbys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/filters/rw_counter.h"

namespace varn::driver {
namespace {

using Destination = RwCounter::Destination;

TEST(RwCounterTest, AutomaticRoundsFollowThePrimaryShare) {
  struct Case {
    int percent;
    std::vector<std::string> standbys;
    int transactions;
    int expectedOnPrimary;
  };
  for (const Case& c : std::vector<Case>{{25, {"s1:1"}, 400, 100},
                                         {0, {"s1:1"}, 40, 0},
                                         {100, {"s1:1"}, 40, 40},
                                         {50, {"s1:1", "s2:2"}, 300, 150},
                                         {40, {}, 10, 10}}) {
    RwCounter counter(c.percent, static_cast<int>(c.standbys.size()));
    int onPrimary = 0;
    for (int i = 0; i < c.transactions; ++i) {
      const std::string standby = c.standbys.empty() ? "" : c.standbys[i % c.standbys.size()];
      if (counter.count(Destination::kAutomatic, standby) == Destination::kPrimary) ++onPrimary;
    }
    EXPECT_EQ(onPrimary, c.expectedOnPrimary) << c.percent << "% primary";
    EXPECT_EQ(counter.totalTransactions(), c.transactions);
    EXPECT_EQ(counter.primaryTransactions(), onPrimary);
  }
}

TEST(RwCounterTest, OneInFourGoesToThePrimaryWithTheDefaultShare) {
  RwCounter counter(25, 1);
  std::vector<Destination> seen;
  for (int i = 0; i < 8; ++i) seen.push_back(counter.count(Destination::kAutomatic, "s:1"));
  const std::vector<Destination> expected = {Destination::kStandby, Destination::kStandby,
                                             Destination::kStandby, Destination::kPrimary};
  EXPECT_EQ(std::vector<Destination>(seen.begin(), seen.begin() + 4), expected);
  EXPECT_EQ(std::vector<Destination>(seen.begin() + 4, seen.end()), expected);
  EXPECT_EQ(counter.standbyTransactions("s:1"), 6);
}

TEST(RwCounterTest, ForcedDestinationsAndStandbysBeyondTheCount) {
  RwCounter counter(25, 1);
  EXPECT_EQ(counter.count(Destination::kPrimary, "s:1"), Destination::kPrimary);
  EXPECT_EQ(counter.count(Destination::kStandby, "s:1"), Destination::kStandby);
  // A second standby gets no credit slot, but its transactions are counted.
  EXPECT_EQ(counter.count(Destination::kStandby, "other:2"), Destination::kStandby);
  EXPECT_EQ(counter.standbyTransactions("other:2"), 1);
  EXPECT_EQ(counter.totalTransactions(), 3);
}

TEST(RwCounterTest, TheSharedCounterIsResetForAnotherStandbyCount) {
  auto first = rwCounterFor("10.0.0.1:5236", 25, 1);
  first->count(Destination::kPrimary, "s:1");
  EXPECT_EQ(rwCounterFor("10.0.0.1:5236", 25, 1), first);
  EXPECT_EQ(first->totalTransactions(), 1);
  EXPECT_EQ(rwCounterFor("10.0.0.1:5236", 25, 2), first);
  EXPECT_EQ(first->totalTransactions(), 0);
  EXPECT_EQ(first->standbyCount(), 2);
  EXPECT_NE(rwCounterFor("10.0.0.1:5236", 30, 2), first);
}

}  // namespace
}  // namespace varn::driver
