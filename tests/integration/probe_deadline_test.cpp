// The probe against servers that stall or lie: whatever the peer does, exactly one report comes
// out, in the error's shape, within the -timeout plus a margin.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "hostile_peer.h"
#include "probe_process.h"
#include "varnlite_suite.h"

namespace {

using varn::testing::HostilePeer;
using varn::testing::Outcome;
using varn::testing::runProbe;
using Behaviour = HostilePeer::Behaviour;

// Generous: the probe runs under the sanitizers on a shared machine.
constexpr auto kMargin = std::chrono::seconds(4);
// Passed to -timeout as text. The duration below, the "1.5 s" in the expected message and the 1500
// in the JSON checks repeat this value, so change them together.
constexpr const char* kTimeout = "1.5";
const auto kTimeoutDuration = std::chrono::milliseconds(1500);

class ProbeDeadlineTest : public varn::testing::VarnliteSuite {};

struct PeerCase {
  const char* name;
  Behaviour behaviour;
};
constexpr PeerCase kPeers[] = {
    {"stalls after accept", Behaviour::StallAfterAccept},
    {"stalls after the handshake", Behaviour::StallAfterHandshake},
    {"declares a huge body", Behaviour::HugeBodyLength},
    {"streams garbage", Behaviour::Garbage},
};

std::vector<std::string> probeArgs(const HostilePeer& peer, const char* format) {
  return {"-host",     "127.0.0.1", "-port",    std::to_string(peer.port()),
          "-password", "SYSDBA",    "-timeout", kTimeout,
          "-format",   format};
}

TEST_F(ProbeDeadlineTest, OneErrorLineInTimeWhateverThePeerDoes) {
  for (const PeerCase& c : kPeers) {
    SCOPED_TRACE(c.name);
    // A new peer for each case, so accepted() counts only this case's connections.
    HostilePeer peer(c.behaviour, server_->port());
    ASSERT_TRUE(peer.listening());
    const Outcome o = runProbe(probeArgs(peer, "line"));
    EXPECT_EQ(o.status, 0);
    // The limit is 1.5 s plus 4 s, so a run must end in under 5.5 s.
    EXPECT_LT(o.elapsed, kTimeoutDuration + kMargin);
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '|'), 12) << o.out;
    EXPECT_EQ(o.out.rfind("127.0.0.1:" + std::to_string(peer.port()) + "|SYSDBA|错误:", 0), 0u)
        << o.out;
    // The error text itself is left open, as it may differ between peers. What follows is fixed:
    // five N/A, the default tablespace name, then four N/A, making 13 fields with the first three.
    EXPECT_TRUE(o.out.ends_with("|N/A|N/A|N/A|N/A|N/A|PELTRAN5|N/A|N/A|N/A|N/A\n")) << o.out;
    EXPECT_EQ(o.err, "");
    // A refused connection would give a line of the same shape, so this shows that the probe
    // really reached the peer.
    EXPECT_GE(peer.accepted(), 1);
  }
}

// A peer that never answers meets the deadline itself, in every format.
TEST_F(ProbeDeadlineTest, StalledPeerGivesTheDeadlineInEachFormat) {
  // All four runs below connect to this one peer, one after another.
  HostilePeer peer(Behaviour::StallAfterHandshake, server_->port());
  ASSERT_TRUE(peer.listening());
  const std::string deadline = "deadline of 1.5 s passed before the checks ended";

  Outcome line = runProbe(probeArgs(peer, "line"));
  EXPECT_NE(line.out.find("|错误:" + deadline + "|"), std::string::npos) << line.out;

  // The watchdog or the run itself, whichever notices first, reports the deadline.
  Outcome nagios = runProbe(probeArgs(peer, "nagios"));
  // Only nagios turns the failure into a nonzero status; the JSON and Prometheus runs exit with 0
  // and report it in their output.
  EXPECT_EQ(nagios.status, 2);
  // The match stops at "time=" because the measured time differs from run to run.
  EXPECT_EQ(nagios.out.rfind("VARN CRITICAL - 127.0.0.1:" + std::to_string(peer.port()) + ": " +
                                 deadline + " | time=",
                             0),
            0u)
      << nagios.out;

  Outcome json = runProbe(probeArgs(peer, "json"));
  EXPECT_EQ(json.status, 0);
  // parse throws on anything but a single JSON value, so a second report after the first would
  // fail the test.
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["status"], "error");
  EXPECT_EQ(j["error"], deadline);
  // The reported duration must cover the whole timeout, and the next check keeps it below 1500 +
  // 1000 * 4 = 5500 ms.
  EXPECT_GE(j["duration_ms"].get<double>(), 1500);
  EXPECT_LT(j["duration_ms"].get<double>(), 1500 + 1000.0 * kMargin.count());

  Outcome prometheus = runProbe(probeArgs(peer, "prometheus"));
  EXPECT_EQ(prometheus.status, 0);
  // The sample value 0 is what marks the server as down in this format.
  EXPECT_NE(prometheus.out.find("varn_up{host=\"127.0.0.1\",port=\"" + std::to_string(peer.port()) +
                                "\"} 0\n"),
            std::string::npos);
  for (const Outcome* o : {&line, &nagios, &json, &prometheus}) {
    EXPECT_LT(o->elapsed, kTimeoutDuration + kMargin);
    EXPECT_EQ(o->err, "");
  }
}

}  // namespace
