// varnlite's cells against the driver's decoders: what the server sends must read back as the
// value it holds, in both row layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/types/column.h"
#include "driver/types/type_codes.h"
#include "driver/types/value_decode.h"
#include "server/protocol/statement_commands.h"
#include "server/protocol/wire_values.h"
#include "varn/decimal.h"

namespace varn::server {
namespace {

types::DecodedValue roundTrip(const Cell& cell, const ColumnType& type, bool batch) {
  protocol::CharsetCodec codec;
  auto bytes = encodeCell(cell, type, protocol::kUtf8, codec);
  if (batch) {
    protocol::ByteBuffer frame;
    WireScratch scratch;
    Status appended = appendBatchCell(frame, cell, type, protocol::kUtf8, codec, 0, scratch);
    bytes = appended.ok() ? Result<Bytes>(Bytes(frame.bytes().begin(), frame.bytes().end()))
                          : Result<Bytes>(std::move(appended).error());
  }
  EXPECT_TRUE(bytes.ok()) << bytes.error().message();
  if (!bytes.ok()) return {};
  types::Column column;
  column.colType = type.code;
  column.prec = type.precision;
  column.scale = type.scale;
  column.isBdta = batch;
  std::span<const std::uint8_t> value(*bytes);
  if (batch && type.code == types::kDecimal) value = value.subspan(4);
  if (batch && types::isCharacterType(type.code)) value = value.subspan(8);
  types::SessionSettings settings;
  settings.charset = protocol::kUtf8;
  settings.serverEncoding = protocol::kUtf8;
  auto decoded = types::getColumnData(column, value, {settings, codec});
  EXPECT_TRUE(decoded.ok()) << decoded.error().message();
  return decoded.ok() ? *decoded : types::DecodedValue{};
}

TEST(VarnliteWireValuesTest, DecimalsKeepEveryDigit) {
  struct Case {
    std::string text;
    ColumnType type;
  };
  // The 40-digit value is larger than 2^128 (about 3.4e38), while the 38-digit one still fits a
  // signed 128-bit integer, so both sides of that limit are covered.
  const std::vector<Case> cases = {
      {"1234567890123456789012345678901234567890", {types::kDecimal, 40, 0, "DECIMAL"}},
      {"-12345678901234567890123456789012345678", {types::kDecimal, 38, 0, "DECIMAL"}},
      {"-1234.567", {types::kDecimal, 12, 3, "DECIMAL"}},
      {"0", {types::kDecimal, 5, 0, "DECIMAL"}},
  };
  for (const Case& c : cases) {
    for (bool batch : {false, true}) {
      types::DecodedValue v = roundTrip(DecimalText{c.text}, c.type, batch);
      // std::get below throws on another alternative, so the type is asserted first; a failure
      // here ends the test and skips the remaining cases.
      ASSERT_TRUE(std::holds_alternative<std::string>(v)) << c.text;
      EXPECT_EQ(std::get<std::string>(v), c.text) << (batch ? "batch" : "row");
    }
  }
}

TEST(VarnliteWireValuesTest, FixedWidthAndTextValues) {
  for (bool batch : {false, true}) {
    // Every cell goes in as int64, but std::get names the exact width expected back, so a right
    // number in the wrong type fails too.
    EXPECT_EQ(std::get<std::int8_t>(
                  roundTrip(std::int64_t{-5}, {types::kTinyint, 1, 0, "TINYINT"}, batch)),
              -5);
    EXPECT_EQ(std::get<std::int16_t>(
                  roundTrip(std::int64_t{-300}, {types::kSmallint, 2, 0, "SMALLINT"}, batch)),
              -300);
    // Needs more than 32 bits, so a cell cut to 4 bytes would show.
    EXPECT_EQ(std::get<std::int64_t>(
                  roundTrip(std::int64_t{-9000000000}, {types::kBigint, 8, 0, "BIGINT"}, batch)),
              -9000000000);
    // 1.5 is exact in binary, so narrowing from double to float loses nothing and plain equality
    // holds.
    EXPECT_EQ(std::get<float>(roundTrip(1.5, {types::kReal, 4, 0, "REAL"}, batch)), 1.5f);
    EXPECT_EQ(std::get<std::string>(
                  roundTrip(std::string("héllo"), {types::kVarchar, 20, 0, "VARCHAR"}, batch)),
              "héllo");
  }
}

TEST(VarnliteWireValuesTest, DateTimesBeforeYearOneAndWithZones) {
  for (bool batch : {false, true}) {
    auto date = std::get<types::ClientTime>(
        roundTrip(DateTimeText{"-0044-03-15"}, {types::kDate, 3, 0, "DATE"}, batch));
    auto zoned =
        std::get<types::ClientTime>(roundTrip(DateTimeText{"2024-03-15 13:45:30 +05:30"},
                                              {types::kDatetimeTz, 10, 6, "TIMESTAMP"}, batch));
    // 5 * 60 + 30 = 330 minutes.
    EXPECT_EQ(zoned.offsetMinutes, 330) << (batch ? "batch" : "row");
    // 44 BC (proleptic, no year 0 adjustment) lies before the epoch by about 2013 years.
    EXPECT_LT(date.unixSeconds, -2013LL * 365 * 86400);
  }
}

// An unquoted name comes back in upper case; a quoted one keeps its case, with a doubled quote
// read as one. A closing semicolon is accepted, but a second statement after it gives nullopt.
TEST(VarnliteWireValuesTest, SetSchemaNames) {
  EXPECT_EQ(parseSetSchema("set schema sales"), "SALES");
  EXPECT_EQ(parseSetSchema("SET SCHEMA \"Odd\"\"Name\";"), "Odd\"Name");
  EXPECT_EQ(parseSetSchema("set schema a; drop table t"), std::nullopt);
  EXPECT_EQ(parseSetSchema("set schemas x"), std::nullopt);
  EXPECT_EQ(parseSetSchema("select 1"), std::nullopt);
}

}  // namespace
}  // namespace varn::server
