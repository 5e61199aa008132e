// What an application meets in the access layer's API: scanning into every integer width, float,
// and the driver's value types; the Result contract; the named errors it can match.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "varn/decimal.h"
#include "varn/errors.h"
#include "varn/interval.h"
#include "varn/sql/sql.h"
#include "varn/timestamp.h"

namespace varn::sql {
namespace {

// Scans `src` into a fresh T and answers what it holds, or the scan's error.
template <typename T>
Result<T> scanned(const Value& src) {
  T got{};
  // The error is asked for only after a failed scan, because error() of a successful status ends
  // the process.
  if (Status s = convertAssign(src, &got); !s.ok()) return std::move(s).error();
  return got;
}

struct Case {
  const char* what;
  // Nothing is scanned while the table is being built; the loop at the end of the test makes each
  // call.
  std::function<bool()> holds;  // the scan and its expected outcome
};

template <typename T>
Case ok(const char* what, const Value& src, T want) {
  // Captured by value: src refers to a temporary of the table's initializer, which is gone by the
  // time the loop calls this.
  return {what, [=] {
            auto got = scanned<T>(src);
            return got.ok() && *got == want;
          }};
}

// Stricter than fails(): the kind and the words "out of range" must both fit, so a value refused
// for another reason, such as bad syntax, does not pass as a range error.
template <typename T>
Case outOfRange(const char* what, const Value& src) {
  return {what, [=] {
            auto got = scanned<T>(src);
            return !got.ok() && got.error().kind() == ErrorKind::UnsupportedScan &&
                   got.error().message().find("out of range") != std::string::npos;
          }};
}

template <typename T>
Case fails(const char* what, const Value& src) {
  return {what, [=] { return !scanned<T>(src).ok(); }};
}

TEST(SqlApiScanTest, EveryIntegerWidthAndFloatIsRangeChecked) {
  const Case cases[] = {
      ok<std::int8_t>("int8 max", Value(127), 127),
      outOfRange<std::int8_t>("int8 past max", Value(128)),
      ok<std::int8_t>("int8 min", Value(-128), -128),
      outOfRange<std::int8_t>("int8 past min", Value(-129)),
      ok<std::uint8_t>("uint8 max", Value(255), 255),
      outOfRange<std::uint8_t>("uint8 past max", Value(256)),
      outOfRange<std::uint8_t>("uint8 negative", Value(-1)),
      outOfRange<std::uint8_t>("uint8 negative text", Value("-1")),
      ok<short>("short", Value(-32768), -32768),
      outOfRange<std::uint16_t>("uint16 past max", Value(65536)),
      ok<int>("int from text", Value("2147483647"), 2147483647),
      outOfRange<int>("int past max", Value(std::int64_t{2147483648})),
      ok<unsigned>("unsigned max", Value(std::uint64_t{4294967295}), 4294967295u),
      ok<long>("long", Value(std::numeric_limits<std::int64_t>::min()),
               std::numeric_limits<long>::min()),
      ok<long long>("long long from whole double", Value(3.0), 3LL),
      fails<long long>("long long from fraction", Value(3.5)),
      ok<unsigned long long>("uint64 max", Value(std::numeric_limits<std::uint64_t>::max()),
                             std::numeric_limits<unsigned long long>::max()),
      ok<std::uint64_t>("uint64 from text", Value("18446744073709551615"),
                        std::numeric_limits<std::uint64_t>::max()),
      outOfRange<std::int64_t>("int64 from uint64 past max",
                               Value(std::numeric_limits<std::uint64_t>::max())),
      ok<float>("float", Value(1.5), 1.5f),
      ok<float>("float from text", Value("-0.25"), -0.25f),
      outOfRange<float>("float past max", Value(1e39)),
      ok<double>("double past float", Value(1e39), 1e39),
      fails<int>("int from a time", Value(Time{})),
      fails<std::int16_t>("int16 from words", Value("twelve")),
  };
  // A wrong row is reported by its label and does not keep the rows after it from running.
  for (const Case& c : cases) EXPECT_TRUE(c.holds()) << c.what;
}

TEST(SqlApiScanTest, NullEmptiesAnOptionalAndFailsForAPlainNumberLeavingItAsItWas) {
  // Starts with a value, so that the NULL below has something to empty.
  std::optional<std::int16_t> maybe = 5;
  ASSERT_TRUE(convertAssign(Value(), &maybe).ok());
  EXPECT_FALSE(maybe.has_value());
  ASSERT_TRUE(convertAssign(Value(7), &maybe).ok());
  EXPECT_EQ(maybe, 7);
  std::optional<float> f;
  ASSERT_TRUE(convertAssign(Value(2.5), &f).ok());
  EXPECT_EQ(f, 2.5f);
  std::uint32_t plain = 9;
  EXPECT_FALSE(convertAssign(Value(), &plain).ok());
  EXPECT_FALSE(convertAssign(Value(-1), &plain).ok());
  // Neither the NULL nor the -1 may write before failing; a target set to zero or wrapped around
  // would show here.
  EXPECT_EQ(plain, 9u);
}

TEST(SqlApiScanTest, DriverValueTypesScanFromWhatTheAccessLayerHolds) {
  types::VarnDecimal decimal;
  ASSERT_TRUE(convertAssign(Value("-1234.50"), &decimal).ok());
  // The zero at the end of "-1234.50" is not kept.
  EXPECT_EQ(decimal.toString(), "-1234.5");
  ASSERT_TRUE(convertAssign(Value(42), &decimal).ok());
  EXPECT_EQ(decimal.toString(), "42");
  // Unlike a plain number, the decimal takes a NULL without failing, as it has a state for "no
  // value" that valid() reports.
  ASSERT_TRUE(convertAssign(Value(), &decimal).ok());
  EXPECT_FALSE(decimal.valid());
  EXPECT_FALSE(convertAssign(Value(Time{}), &decimal).ok());

  // The text form of an interval has to read back as an equal interval: parse a literal, print it,
  // scan the print, compare.
  auto ym = types::newVarnIntervalYMByString("INTERVAL '3-4' YEAR TO MONTH");
  ASSERT_TRUE(ym.ok());
  types::VarnIntervalYM intervalYm;
  ASSERT_TRUE(convertAssign(Value(ym->toString()), &intervalYm).ok());
  EXPECT_EQ(intervalYm, *ym);
  auto dt = types::newVarnIntervalDTByString("INTERVAL '1 2:3:4.5' DAY TO SECOND");
  ASSERT_TRUE(dt.ok());
  types::VarnIntervalDT intervalDt;
  ASSERT_TRUE(convertAssign(Value(dt->toString()), &intervalDt).ok());
  EXPECT_EQ(intervalDt, *dt);
  // A bare integer is refused for an interval, although the decimal above takes 42.
  EXPECT_FALSE(convertAssign(Value(5), &intervalDt).ok());

  // The offset of 480 minutes is +08:00. The scan has to carry the local fields, the nanoseconds
  // and the offset over as they are; a conversion to UTC would give 15:59:58 instead of 23:59:58.
  const Time leap = Time::fromCivil({2024, 2, 29, 23, 59, 58, 123456789}, 480);
  types::VarnTimestamp timestamp;
  ASSERT_TRUE(convertAssign(Value(leap), &timestamp).ok());
  EXPECT_TRUE(timestamp.valid);
  EXPECT_EQ(timestamp.dt, (types::DateTimeFields{2024, 2, 29, 23, 59, 58, 123456789, 480}));
  ASSERT_TRUE(convertAssign(Value(), &timestamp).ok());
  EXPECT_FALSE(timestamp.valid);
  // Text is not parsed into a timestamp, even when it reads like a date.
  EXPECT_FALSE(convertAssign(Value("2024-02-29"), &timestamp).ok());
}

TEST(SqlApiResultTest, ValueOfAnErrorEndsTheProcessWithTheErrorsMessage) {
  Result<int> failed = Error::of(ErrorKind::Other, "sql: no such thing");
  // EXPECT_DEATH runs the statement in a child process, so this one goes on. The expected text is
  // a regular expression matched against the child's error output, hence the escaped parentheses.
  EXPECT_DEATH((void)failed.value(),
               "value\\(\\) of a Result, but it holds the error: sql: no such thing");
  Result<std::string> failedText = Error::of(ErrorKind::Other, "gone");
  // Access through the arrow is checked in the same way as value().
  EXPECT_DEATH((void)failedText->size(), "gone");
  Result<int> fine = 3;
  EXPECT_DEATH((void)fine.error(), "error\\(\\) of a Result, but it holds a value");
  // A Status made without an error is a success, so it has no error to give.
  Status good;
  EXPECT_DEATH((void)good.error(), "holds a value");
  EXPECT_EQ(fine.value(), 3);
  // Reading through valueOr() needs no check beforehand: an error yields the fallback.
  EXPECT_EQ(failed.valueOr(7), 7);
}

TEST(SqlApiErrorsTest, NamedErrorsArePublicAndMatchByCode) {
  const Error raised = errors::RUZE_COMMIT_IN_AUTOCOMMIT_MODE.raise();
  EXPECT_TRUE(errors::RUZE_COMMIT_IN_AUTOCOMMIT_MODE.matches(raised));
  // The two constants are close in meaning, but an error raised from one must not match the other.
  EXPECT_FALSE(errors::RUZE_ROLLBACK_IN_AUTOCOMMIT_MODE.matches(raised));
  // A renumbered constant fails here, since a program can read these numbers through code().
  EXPECT_EQ(raised.code(), 6039);
  EXPECT_EQ(errors::RUZE_NOT_QUERY_SQL.code(), 9005);
}

}  // namespace
}  // namespace varn::sql
