// The login throttle's schedule on a clock of our own, and the escaping of log lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "server/session/login_throttle.h"
#include "server/util/log.h"

namespace varn::server {
namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;

const LoginThrottle::Who A{"SYSDBA", "A"};
const LoginThrottle::Who B{"SYSDBA", "B"};
const LoginThrottle::Who C{"SYSDBA", "C"};

TEST(VarnliteLoginThrottle, DelaysDoubleToTheCapForTheFailingAccountAndAddressOnly) {
  LoginThrottle throttle;  // 100 ms doubling to 5 s
  const Clock::time_point t0{};
  const auto far = t0 + 1h;
  EXPECT_EQ(throttle.turn(A, t0, far), t0);
  EXPECT_TRUE(throttle.recordFailure(A, t0));  // the first of a burst
  Clock::time_point now = t0;
  Clock::duration expected = 100ms;
  for (int failure = 1; failure <= 8; ++failure) {
    SCOPED_TRACE(failure);
    auto turn = throttle.turn(A, now, far);
    ASSERT_TRUE(turn.has_value());
    EXPECT_EQ(*turn - now, expected);
    now = *turn;
    EXPECT_FALSE(throttle.recordFailure(A, now));
    expected = std::min<Clock::duration>(expected * 2, 5s);
  }
  EXPECT_EQ(throttle.turn(B, now, far), now);             // another address waits for nothing
  EXPECT_EQ(throttle.turn({"APP", "A"}, now, far), now);  // nor does another account
}

TEST(VarnliteLoginThrottle, AttemptsAtOnceTakeTurnsAndThoseBeyondTheDeadlineAreRefused) {
  LoginThrottle throttle;
  const Clock::time_point t0{};
  throttle.recordFailure(A, t0);
  throttle.recordFailure(A, t0);  // turns now 200 ms apart
  EXPECT_EQ(throttle.turn(A, t0, t0 + 1s), t0 + 200ms);
  EXPECT_EQ(throttle.turn(A, t0, t0 + 1s), t0 + 400ms);
  EXPECT_EQ(throttle.turn(A, t0, t0 + 500ms), std::nullopt);
  EXPECT_EQ(throttle.turn(A, t0, t0 + 1s), t0 + 600ms);  // the refusal took no turn
}

TEST(VarnliteLoginThrottle, AQuietAddressStartsAfreshAndRoomIsBounded) {
  LoginThrottle throttle({.maxAddresses = 2});
  const Clock::time_point t0{};
  throttle.recordFailure(A, t0);
  EXPECT_EQ(throttle.turn(A, t0 + 61s, t0 + 2h), t0 + 61s);
  EXPECT_TRUE(throttle.recordFailure(A, t0 + 62s));

  throttle.recordFailure(B, t0 + 63s);
  throttle.recordFailure(C, t0 + 63s + 10ms);  // no room: A, quiet longest, is forgotten
  const auto now = t0 + 63s + 20ms;
  EXPECT_EQ(throttle.turn(A, now, t0 + 2h), now);
  EXPECT_EQ(throttle.turn(B, now, t0 + 2h), t0 + 63s + 100ms);
}

TEST(VarnliteLog, ClientTextStaysOnOneLineAndShowsWhatWasThere) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Backslashes are doubled so that a typed \n cannot pass for an escaped newline. The explicit
  // length 9 keeps the embedded NUL. Valid UTF-8 passes through, while stray bytes, an encoded
  // surrogate and a cut-off sequence are shown byte by byte.
  const Case cases[] = {
      {"plain text: 1 + 1", "plain text: 1 + 1"},
      {"a\nb\rc\td", R"(a\nb\rc\td)"},
      {std::string("nul\0bell\a", 9) + "\x1b[2J\x7f", R"(nul\x00bell\x07\x1B[2J\x7F)"},
      {R"(back\slash)", R"(back\\slash)"},
      {"\xc2\x85next line \xc2\x9b CSI", R"(\u0085next line \u009B CSI)"},
      {"é 用户 😀", "é 用户 😀"},
      {"\xff\xc0\x80 \xed\xa0\x80 \xe4\xb8", R"(\xFF\xC0\x80 \xED\xA0\x80 \xE4\xB8)"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeForLog(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace varn::server
