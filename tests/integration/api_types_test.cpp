// Every kind an application holds, bound and read back through the public headers alone against
// varnlite: as arguments (with the server type each binds as), through typed output destinations,
// and NULL through std::optional both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "varn/decimal.h"
#include "varn/varn.h"
#include "varnlite_suite.h"

namespace varn {
namespace {

using types::VarnDecimal;

// Kept as text because no built-in integer of 64 bits holds 38 digits.
constexpr const char* k38Digits = "12345678901234567890123456789012345678";

using ApiTypes = testing::VarnliteDbSuite;

// -300 needs more than 8 bits and 200 is beyond a signed byte, so a narrower or signed reading
// would show. 1.5 is exact in binary, which lets the float be compared for equality.
TEST_F(ApiTypes, NarrowNumbersComeBackAtTheirWidth) {
  // What goes in comes back, read at the width it was given.
  auto small = db_->queryRow<std::int16_t, float, std::uint8_t>(
      "select ?, ?, ?", {std::int16_t{-300}, 1.5F, std::uint8_t{200}});
  ASSERT_TRUE(small.ok()) << small.error().message();
  EXPECT_EQ(*small, std::make_tuple(std::int16_t{-300}, 1.5F, std::uint8_t{200}));
}

TEST_F(ApiTypes, DecimalsOf38DigitsAndBigIntegersKeepEveryDigit) {
  // Fails if the table is already there, so a table name must not be used by two tests that share
  // a database.
  ASSERT_TRUE(db_->exec("create table DEC38(ID int, V decimal(38,0))").ok());
  auto exact = VarnDecimal::fromBigInt(mpz_class(k38Digits));
  ASSERT_TRUE(exact.ok()) << exact.error().message();
  ASSERT_TRUE(db_->exec("insert into DEC38 values(?, ?)", {1, *exact}).ok());
  // The same digits go in as a bare GMP integer this time. Unary minus on an mpz_class yields an
  // expression object, which the argument list has to take as well.
  ASSERT_TRUE(db_->exec("insert into DEC38 values(?, ?)", {2, -mpz_class(k38Digits)}).ok());
  // Read as a string so that no numeric type on the client can round the digits before they are
  // compared.
  auto first = db_->queryRow<std::string>("select V from DEC38 where ID = ?", {1});
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(*first, k38Digits);
  auto second = db_->queryRow<std::string>("select V from DEC38 where ID = ?", {2});
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(*second, std::string("-") + k38Digits);

  // A big integer a decimal cannot hold fails the statement, before anything is sent.
  const mpz_class tooLong(std::string(45, '9'));
  // 45 nines are seven digits more than the 38 the column takes.
  auto refused = db_->exec("insert into DEC38 values(3, ?)", {tooLong});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(errors::RUZE_DATA_TOO_LONG.matches(refused.error())) << refused.error().message();
  // Still the two rows from above: the refused statement left nothing behind.
  auto count = db_->queryRow<std::int64_t>("select count(*) from DEC38");
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 2);
}

TEST_F(ApiTypes, TypedOutputsTakeTheDatumWithoutATextDetour) {
  // 20 significant digits: more than a 64-bit mantissa carries.
  auto in = VarnDecimal::newDecimal(mpz_class("12345678901234567891"), 20, 4);
  ASSERT_TRUE(in.ok()) << in.error().message();
  VarnDecimal decimal;
  auto done = db_->exec("call SP_ECHO_DECIMAL(?, ?)", {*in, sql::out(&decimal)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  // newDecimal takes the integer as the value itself: scale 4 adds four zeros after the point and
  // does not move the point into the 20 digits.
  EXPECT_EQ(decimal.toString(), "12345678901234567891.0000");

  // A time binds as DATETIME: its instant goes in, and comes back at the server's zone.
  const sql::Time at = sql::Time::fromCivil({2024, 2, 29, 23, 59, 58, 123456000}, 330);
  types::VarnTimestamp stamp;
  done = db_->exec("call SP_ECHO_TIMESTAMP_TZ(?, ?)", {at, sql::out(&stamp)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  ASSERT_TRUE(stamp.valid);
  // Only the instant is compared, since the civil fields depend on the zone it comes back in.
  // 23:59:58 at +05:30 is 18:29:58 UTC on either side.
  EXPECT_EQ(stamp.toTime().unixSeconds, at.unixSeconds);
  // The fraction of a second is the same in every zone given in whole minutes, so it can be
  // checked directly.
  EXPECT_EQ(stamp.dt.nanos, 123456000);
  sql::Time back;
  done = db_->exec("call SP_ECHO_TIMESTAMP_TZ(?, ?)", {at, sql::out(&back)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(back.unixSeconds, at.unixSeconds);

  // A zone written with the value stays with it.
  ASSERT_TRUE(db_->exec("create table ZONED(T TIMESTAMP WITH TIME ZONE)").ok());
  // The value is written into the SQL text because a bound time would carry only its instant, and
  // the zone is what is checked here.
  ASSERT_TRUE(db_->exec("insert into ZONED values('2024-02-29 23:59:58 +05:30')").ok());
  // One column is selected twice so that both client types decode the same stored value.
  auto zoned = db_->queryRow<sql::Time, types::VarnTimestamp>("select T, T from ZONED");
  ASSERT_TRUE(zoned.ok()) << zoned.error().message();
  // 5 hours 30 minutes is 330 minutes. The hour stays 23 as written, not the 18 it would be at
  // UTC.
  EXPECT_EQ(std::get<0>(*zoned).offsetMinutes, 330);
  EXPECT_EQ(std::get<0>(*zoned).dateTimeText(), "2024-02-29 23:59:58");
  EXPECT_EQ(std::get<1>(*zoned).dt.zone, 330);
  EXPECT_EQ(std::get<1>(*zoned).dt.hour, 23);

  // A std::chrono time point binds as a date-time at UTC.
  const auto point = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours(7);
  done = db_->exec("call SP_ECHO_TIMESTAMP(?, ?)", {point, sql::out(&back)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  // Midnight plus seven hours. back still held the February time from the call above, so an output
  // left unwritten would fail here.
  EXPECT_EQ(back.dateTimeText(), "2024-03-05 07:00:00");
}

TEST_F(ApiTypes, LargeObjectOutputsGoIntoEveryDestination) {
  types::VarnBlob blob;
  // The second byte is above 0x7F, so a detour through signed characters or text would be likely
  // to show.
  const std::vector<std::byte> raw = {std::byte{1}, std::byte{0xAB}};
  auto done = db_->exec("call SP_ECHO_BLOB(?, ?)", {raw, sql::out(&blob)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  auto bytes = blob.bytes();
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  EXPECT_EQ(*bytes, (sql::Bytes{1, 0xAB}));

  // A CLOB's text read as a character value would be.
  std::int32_t number = 0;
  // These start at values other than the ones expected below, so an output that was never written
  // cannot pass.
  bool flag = false;
  double real = 0;
  sql::Time time;
  types::VarnClob clob;
  done = db_->exec("call SP_ECHO_CLOB(?, ?)", {"42", sql::out(&number)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(number, 42);
  ASSERT_TRUE(db_->exec("call SP_ECHO_CLOB(?, ?)", {"true", sql::out(&flag)}).ok());
  EXPECT_TRUE(flag);
  ASSERT_TRUE(db_->exec("call SP_ECHO_CLOB(?, ?)", {"2.5", sql::out(&real)}).ok());
  EXPECT_EQ(real, 2.5);
  done = db_->exec("call SP_ECHO_CLOB(?, ?)", {"2024-03-05 14:07:09", sql::out(&time)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(time.dateTimeText(), "2024-03-05 14:07:09");
  ASSERT_TRUE(db_->exec("call SP_ECHO_CLOB(?, ?)", {"whole", sql::out(&clob)}).ok());
  auto text = clob.string();
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(*text, "whole");
  // A value of another type goes into a large object held on the client.
  done = db_->exec("call SP_ECHO_VARCHAR(?, ?)", {"short", sql::out(&clob)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  // clob held "whole" and blob held 1, 0xAB before these calls, so the new value must replace the
  // old one. valueOr turns a failed read into an empty value, which then fails the comparison.
  EXPECT_EQ(clob.string().valueOr(""), "short");
  done = db_->exec("call SP_ECHO_VARBINARY(?, ?)", {sql::Bytes{7, 8}, sql::out(&blob)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(blob.bytes().valueOr(sql::Bytes{}), (sql::Bytes{7, 8}));

  // Not a number: the conversion's error, not an unsupported destination.
  done = db_->exec("call SP_ECHO_CLOB(?, ?)", {"banana", sql::out(&number)});
  // The same destination took "42" from a CLOB above, so it is the text that is at fault here and
  // not the type.
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(done.error())) << done.error().message();
}

TEST_F(ApiTypes, NullTravelsThroughStdOptionalBothWays) {
  // Starts with a value, so that finding it empty afterwards shows the NULL was written into it.
  std::optional<std::int32_t> out = 5;
  auto done = db_->exec("call SP_ECHO_INT(?, ?)", {std::optional<std::int32_t>(), sql::out(&out)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_FALSE(out.has_value());
  done = db_->exec("call SP_ECHO_INT(?, ?)", {std::optional<std::int32_t>(7), sql::out(&out)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  // An empty optional never equals 7, so this checks both that there is a value and which one.
  EXPECT_EQ(out, 7);
  std::optional<std::string> text = "x";
  // Unlike the typed empty optional above, std::nullopt says nothing about the type of the value
  // it stands for.
  done = db_->exec("call SP_ECHO_VARCHAR(?, ?)", {std::nullopt, sql::out(&text)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_FALSE(text.has_value());

  // A NULL and a value share one row, so each column has to keep its own null state.
  auto row = db_->queryRow<std::optional<std::int64_t>, std::optional<std::string>>(
      "select ?, ?", {std::optional<std::int64_t>(), std::optional<std::string>("y")});
  ASSERT_TRUE(row.ok()) << row.error().message();
  EXPECT_EQ(*row, std::make_tuple(std::optional<std::int64_t>(), std::optional<std::string>("y")));
}

TEST_F(ApiTypes, CompositesAndInputOutputDriverValues) {
  types::VarnStruct point;
  auto done = db_->exec("call SP_ECHO_VL_POINT(?, ?)",
                        {types::VarnStruct("VL_POINT", {3, "north"}), sql::out(&point)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  // The attribute goes in as an int and is expected back as a 64-bit integer, so the expected
  // value spells that type out.
  EXPECT_EQ(point.getAttributes(), (std::vector<sql::Value>{std::int64_t{3}, "north"}));

  // An array of integers is no list of byte strings.
  std::vector<sql::Bytes> strings;
  // The mismatch lies between the elements and the destination's element type, and is reported as
  // an unsupported output type, unlike the conversion error for "banana" above.
  done = db_->exec("call SP_ECHO_VL_INT_ARRAY(?, ?)",
                   {types::VarnArray("VL_INT_ARRAY", {1, 2}), sql::out(&strings)});
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(errors::RUZE_UNSUPPORTED_OUTPARAM_TYPE.matches(done.error()))
      << done.error().message();

  // An input-output decimal goes in as a decimal and comes back whole.
  auto decimal = VarnDecimal::newDecimal(mpz_class("-98765432109876543210"), 20, 4);
  ASSERT_TRUE(decimal.ok());
  // inOut is given the address of this variable, so it has to live until the call has returned.
  VarnDecimal both = *decimal;
  done = db_->exec("call SP_ECHO_DECIMAL(?, ?)", {*decimal, sql::inOut(&both)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(both.toString(), "-98765432109876543210.0000");
}

TEST_F(ApiTypes, RowsReadAsTuplesInARangeFor) {
  ASSERT_TRUE(db_->exec("create table PAIRS(ID bigint, NAME varchar(20))").ok());
  ASSERT_TRUE(db_->exec("insert into PAIRS values(1, 'one'), (2, 'two')").ok());
  auto rows = db_->query("select ID, NAME from PAIRS order by ID");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  std::vector<std::tuple<std::int64_t, std::string>> seen;
  // The loop ends in the same way at the last row and at an error, so err() has to be checked
  // after it.
  for (auto& row : *rows) {
    auto pair = row.as<std::int64_t, std::string>();
    ASSERT_TRUE(pair.ok()) << pair.error().message();
    seen.push_back(*pair);
  }
  EXPECT_FALSE(rows->err().has_value());
  EXPECT_EQ(seen, (std::vector<std::tuple<std::int64_t, std::string>>{{1, "one"}, {2, "two"}}));

  // A struct reads member by member, a NULL into its optional.
  struct Pair {
    // The members follow the order of the select list: ID goes into the first and NAME into the
    // second.
    std::int64_t id;
    std::optional<std::string> name;
  };
  // Added only now, as the comparison above expects exactly two rows.
  ASSERT_TRUE(db_->exec("insert into PAIRS values(3, null)").ok());
  auto pair = db_->queryRow<Pair>("select ID, NAME from PAIRS where ID = ?", {3});
  ASSERT_TRUE(pair.ok()) << pair.error().message();
  EXPECT_EQ(pair->id, 3);
  EXPECT_FALSE(pair->name.has_value());

  auto byId = db_->prepare("select NAME from PAIRS where ID = ?");
  ASSERT_TRUE(byId.ok()) << byId.error().message();
  // The parameter is bound when the statement runs, so the context and the arguments are given
  // here and not at prepare.
  auto two = byId->queryRow<std::string>(Context::background(), {2});
  ASSERT_TRUE(two.ok()) << two.error().message();
  EXPECT_EQ(*two, "two");

  // The table holds the ids 1 to 3. An empty result is an error of its own kind, which keeps it
  // apart from a row that holds NULL.
  auto none = db_->queryRow<std::int64_t>("select ID from PAIRS where ID = 4");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind(), ErrorKind::NoRows);
}

}  // namespace
}  // namespace varn
