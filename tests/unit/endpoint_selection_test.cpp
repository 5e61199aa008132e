// Endpoint selection without servers: scores, wanted modes, trial order, and the passes over a
// group with scripted attempt outcomes.
#include "driver/config/endpoint_selection.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "driver/connection.h"
#include "driver/errors.h"

namespace varn::driver {
namespace {

using namespace std::chrono_literals;

TEST(EndpointSelectionTest, Scores) {
  struct Case {
    std::int32_t loginMode, mode, status, expected;
  };
  const Case cases[] = {
      {0, kModePrimary, kStatusOpen, 2003},
      {0, kModeNormal, kStatusMount, 302},
      {4, kModePrimary, kStatusOpen, 203},
      {4, kModeStandby, kStatusOpen, 13},
      {4, kModeNormal, kStatusSuspend, 3001},
      {3, kModeStandby, kStatusOpen, 1003},
      {1, kModeNormal, kStatusOpen, -1},
      {1, kModePrimary, kStatusMount, 22},
      {2, kModePrimary, kStatusOpen, -1},
      {2, kModeStandby, -1, 10},
      {0, 9, kStatusOpen, 3},
      {7, kModePrimary, kStatusSuspend, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calcSort(c.loginMode, c.mode, c.status), c.expected)
        << c.loginMode << " " << c.mode << " " << c.status;
  }
}

TEST(EndpointSelectionTest, WantedModes) {
  // Whether a server in mode NORMAL, PRIMARY, STANDBY is taken: earlier passes want PRIMARY for
  // login modes 0 and 1, STANDBY for 2 and 3, NORMAL for 4; the final pass holds 1 to PRIMARY and
  // 2 to STANDBY and takes any mode for the others.
  const std::int32_t modes[] = {kModeNormal, kModePrimary, kModeStandby};
  const struct {
    std::int32_t loginMode;
    std::array<bool, 3> earlier;
    std::array<bool, 3> final;
  } cases[] = {
      {0, {false, true, false}, {true, true, true}},
      {1, {false, true, false}, {false, true, false}},
      {2, {false, false, true}, {false, false, true}},
      {3, {false, false, true}, {true, true, true}},
      {4, {true, false, false}, {true, true, true}},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < std::size(modes); ++i) {
      EXPECT_EQ(wantsMode(c.loginMode, false, modes[i]), c.earlier[i]) << c.loginMode << " " << i;
      EXPECT_EQ(wantsMode(c.loginMode, true, modes[i]), c.final[i]) << c.loginMode << " " << i;
    }
  }
}

std::shared_ptr<epGroup> group(std::size_t n) {
  std::vector<std::shared_ptr<ep>> list;
  for (std::size_t i = 0; i < n; ++i)
    list.push_back(std::make_shared<ep>("h" + std::to_string(i), 1));
  return newEPGroup("g", std::move(list));
}

std::string hosts(const std::vector<std::shared_ptr<ep>>& list) {
  std::string out;
  for (const auto& e : list) out += e->host;
  return out;
}

TEST(EndpointSelectionTest, TrialOrderRotatesUnlessConfiguredOrderIsAsked) {
  auto g = group(3);
  g->epStartPos = -1;
  EXPECT_EQ(hosts(trialOrder(*g, 0)), "h0h1h2");
  EXPECT_EQ(hosts(trialOrder(*g, 0)), "h1h2h0");
  EXPECT_EQ(hosts(trialOrder(*g, 0)), "h2h0h1");
  EXPECT_EQ(hosts(trialOrder(*g, 0)), "h0h1h2");
  EXPECT_EQ(hosts(trialOrder(*g, 1)), "h0h1h2");
  EXPECT_EQ(hosts(trialOrder(*g, 1)), "h0h1h2");
}

// Scripted servers: each endpoint host answers with a mode and status, or fails to dial.
struct FakeServer {
  bool up = true;
  std::int32_t mode = kModeNormal;
  std::int32_t status = kStatusOpen;
};

class GroupWalk {
 public:
  explicit GroupWalk(std::map<std::string, FakeServer> servers) : servers_(std::move(servers)) {}

  EndpointAttempt attempt() {
    return [this](ep& e) -> Result<ReachedServer> {
      tried += e.host + " ";
      const FakeServer& s = servers_.at(e.host);
      if (!s.up) return errors::RUZE_COMMUNITION_ERROR.raise("\tdial address: " + e.host);
      auto record = std::make_shared<VarnConnection>();
      record->login.instanceName = e.host;
      return ReachedServer{std::make_unique<VarnConn>(record), s.mode, s.status, false};
    };
  }
  Pause pause() {
    return [this](std::chrono::milliseconds ms) { pauses.push_back(ms); };
  }

  std::string tried;
  std::vector<std::chrono::milliseconds> pauses;

 private:
  std::map<std::string, FakeServer> servers_;
};

TEST(EndpointSelectionTest, SingleDeadEndpointMakesOneAttemptThenPauses) {
  auto g = group(1);
  GroupWalk walk({{"h0", {false}}});
  auto conn =
      connectGroup(*g, SelectionSettings{}, Context::background(), walk.attempt(), walk.pause());
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().detail(), "\tdial address: h0");
  EXPECT_EQ(walk.tried, "h0 ");
  EXPECT_EQ(walk.pauses, std::vector<std::chrono::milliseconds>{200ms});
  EXPECT_EQ(g->epList[0]->sort, -2);
  EXPECT_EQ(g->epList[0]->serverMode, -1);
  EXPECT_FALSE(g->epList[0]->alive);
  EXPECT_GT(g->epList[0]->statusRefreshTs, 0);

  // No pass at all would report nothing: one pass is made.
  SelectionSettings none;
  none.switchTimes = 0;
  GroupWalk again({{"h0", {false}}});
  EXPECT_FALSE(connectGroup(*g, none, Context::background(), again.attempt(), again.pause()).ok());
  EXPECT_EQ(again.tried, "h0 ");
}

TEST(EndpointSelectionTest, DefaultModeTakesThePrimaryOnTheSecondPassByScore) {
  auto g = group(2);
  g->epStartPos = 0;  // the first rotation starts at h1, the standby
  GroupWalk walk({{"h0", {true, kModePrimary}}, {"h1", {true, kModeStandby}}});
  auto conn =
      connectGroup(*g, SelectionSettings{}, Context::background(), walk.attempt(), walk.pause());
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  EXPECT_EQ(static_cast<VarnConn&>(**conn).record().login.instanceName, "h0");
  EXPECT_EQ(walk.tried, "h1 h0 h0 ");
  EXPECT_EQ(walk.pauses.size(), 1u);
  EXPECT_EQ(g->epList[0]->sort, 203);
  EXPECT_EQ(g->epList[1]->sort, 13);
}

TEST(EndpointSelectionTest, StatusAndControlNodeRequirements) {
  auto g = group(1);
  GroupWalk mounted({{"h0", {true, kModeNormal, kStatusMount}}});
  SelectionSettings open;
  open.loginStatus = kStatusOpen;
  auto conn = connectGroup(*g, open, Context::background(), mounted.attempt(), mounted.pause());
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(errors::RUZE_INVALID_SERVER_MODE.matches(conn.error()));

  SelectionSettings control;
  control.loginDscCtrl = true;
  GroupWalk plain({{"h0", FakeServer{}}});
  EXPECT_TRUE(errors::RUZE_INVALID_SERVER_MODE.matches(
      connectGroup(*g, control, Context::background(), plain.attempt(), plain.pause()).error()));
}

TEST(EndpointSelectionTest, SchemaNamesAreQuotedWithInnerQuotesDoubled) {
  EXPECT_EQ(setSchemaStatement("APP"), "set schema \"APP\"");
  EXPECT_EQ(setSchemaStatement("my\"schema\""), "set schema \"my\"\"schema\"\"\"");
}

}  // namespace
}  // namespace varn::driver
