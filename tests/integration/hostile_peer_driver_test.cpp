// The driver against servers that stall or lie: every call ends, promptly and with bounded memory.
// A stall ends when the caller's deadline passes (kind Canceled) or a read waits longer than
// socketTimeout; a lie about lengths or a stream of garbage fails as soon as its header is read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "driver/errors.h"
#include "hostile_peer.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"
#include "varnlite_suite.h"

namespace varn {
namespace {

using namespace std::chrono_literals;
using testing::HostilePeer;
using Behaviour = HostilePeer::Behaviour;
using Clock = std::chrono::steady_clock;

// A stall here has nothing else to end it (the peer never answers, no other time-out is set): a
// call that returns, with the error of what should end it, shows that it did, on a machine of any
// speed. The time each call took goes into the test report.
constexpr auto kDeadline = 1s;

class HostilePeerDriverTest : public testing::VarnliteSuite {
 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    ASSERT_TRUE(driver::ensureRegistered().ok());
  }

  struct Outcome {
    Status status;
    Clock::duration took;
  };
  // One ping through a fresh pool against `peer`, the time it took recorded in the test report
  // under `label`.
  Outcome ping(const char* label, const HostilePeer& peer, const Context& ctx,
               const std::string& options = "") {
    auto db = sql::open("varn", "varn://SYSDBA:SYSDBA@127.0.0.1:" + std::to_string(peer.port()) +
                                    (options.empty() ? "" : "?" + options));
    EXPECT_TRUE(db.ok()) << db.error().message();
    if (!db.ok()) return {std::move(db).error(), {}};
    const auto started = Clock::now();
    Status status = db->pingContext(ctx);
    const auto took = Clock::now() - started;
    RecordProperty(
        label, std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                   " ms");
    return {std::move(status), took};
  }
};

TEST_F(HostilePeerDriverTest, StallsEndAtTheDeadlineAsCanceled) {
  struct Case {
    const char* name;
    Behaviour behaviour;
  };
  for (const Case& c : {Case{"never accepts", Behaviour::NeverAccepts},
                        Case{"stalls after accept", Behaviour::StallAfterAccept},
                        Case{"stalls after the handshake", Behaviour::StallAfterHandshake},
                        Case{"stalls mid-reply", Behaviour::StallMidReply}}) {
    SCOPED_TRACE(c.name);
    HostilePeer peer(c.behaviour, server_->port());
    ASSERT_TRUE(peer.listening());
    // No connectTimeout: the deadline alone must end even a dial that is never answered.
    Outcome o =
        ping(c.name, peer, Context::background().withTimeout(kDeadline), "connectTimeout=0");
    ASSERT_FALSE(o.status.ok());
    EXPECT_EQ(o.status.error().kind(), ErrorKind::Canceled) << o.status.error().message();
    EXPECT_EQ(o.status.error().message(), "context deadline exceeded");
  }
}

TEST_F(HostilePeerDriverTest, LiesFailAsSoonAsTheHeaderIsIn) {
  struct Case {
    const char* name;
    Behaviour behaviour;
    const ErrorTemplate* expected;
  };
  for (const Case& c :
       {Case{"declares a huge body", Behaviour::HugeBodyLength, &errors::RUZE_MSG_TOO_LONG},
        Case{"streams garbage", Behaviour::Garbage, &errors::RUZE_MSG_CHECK_ERROR}}) {
    SCOPED_TRACE(c.name);
    HostilePeer peer(c.behaviour, server_->port());
    ASSERT_TRUE(peer.listening());
    Outcome o = ping(c.name, peer, Context::background().withTimeout(kDeadline));
    ASSERT_FALSE(o.status.ok());
    // Its own error, not the deadline's: the lie ended the call, whatever the machine's speed.
    EXPECT_TRUE(c.expected->matches(o.status.error())) << o.status.error().message();
  }
}

// Without a deadline, the two time-outs of the connection properties end a stall each.
TEST_F(HostilePeerDriverTest, ConnectAndSocketTimeoutsEndStallsWithoutADeadline) {
  HostilePeer unanswered(Behaviour::NeverAccepts);
  ASSERT_TRUE(unanswered.listening());
  Outcome dial =
      ping("connectTimeout 500 ms", unanswered, Context::background(), "connectTimeout=500");
  ASSERT_FALSE(dial.status.ok());
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(dial.status.error()))
      << dial.status.error().message();
  EXPECT_EQ(dial.status.error().detail(),
            "\tdial address: 127.0.0.1:" + std::to_string(unanswered.port()));

  HostilePeer quiet(Behaviour::StallMidReply, server_->port());
  ASSERT_TRUE(quiet.listening());
  Outcome read = ping("socketTimeout 1 s", quiet, Context::background(), "socketTimeout=1");
  ASSERT_FALSE(read.status.ok());
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(read.status.error()))
      << read.status.error().message();
  EXPECT_NE(read.status.error().detail().find("i/o timeout"), std::string::npos)
      << read.status.error().message();
}

}  // namespace
}  // namespace varn
