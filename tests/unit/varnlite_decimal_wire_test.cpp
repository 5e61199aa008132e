// varnlite's digit-by-digit DECIMAL encoding against the general path through an MPFR float: the
// same bytes for every plain text it takes, and no answer of its own for the texts it must not.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "driver/types/type_codes.h"
#include "server/protocol/decimal_wire.h"

namespace varn::server {
namespace {

const ColumnType kDecimal18{types::kDecimal, 18, 4, "DECIMAL"};

std::string hex(const Bytes& bytes) {
  std::string out;
  for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

void expectSameAsFloatPath(const std::string& text) {
  std::optional<Bytes> exact = decimalWireOfPlainText(text);
  ASSERT_TRUE(exact.has_value()) << text;
  auto general = decimalWireThroughFloat(text, kDecimal18);
  ASSERT_TRUE(general.ok()) << text << ": " << general.error().message();
  EXPECT_EQ(hex(*exact), hex(*general)) << text;
}

TEST(VarnliteDecimalWireTest, PlainTextsEncodeAsTheFloatPathDoes) {
  const std::vector<std::string> texts = {
      "0", "-0", "0.0000", "-0.0000", "+5", "1.", ".5", "-.5", "00012.5000", "7", "-7", "100",
      "-100", "1200", "0.001", "-0.001", "0.0000001", "12345678901234.5678", "-4625.1250",
      // 18 digits, the widest BIGINT-sized values and their neighbours.
      "999999999999999999", "-999999999999999999", "99999999999999.9999", "-99999999999999.9999",
      "9223372036854775807", "-9223372036854775808",
      // 38 to 40 digits: a negative keeps at most 19 pairs, so it rounds half away from zero.
      "12345678901234567890123456789012345678", "-12345678901234567890123456789012345678",
      "1234567890123456789012345678901234567890", "-1234567890123456789012345678901234567890",
      "-1234567890123456789012345678901234567850", "-9999999999999999999999999999999999999950",
      // Past 40 digits the pairs are rounded, with carries through nines.
      "12345678901234567890123456789012345678905", "99999999999999999999999999999999999999995",
      "0.999999999999999999999999999999999999999999999",
      "1.00000000000000000000000000000000000000049",
      "123456789012345678901234567890123456789012345678901234567890"};
  for (const std::string& text : texts) expectSameAsFloatPath(text);

  // What the engine makes of numbers in a DECIMAL(p, s) column, at every scale.
  for (int scale = 0; scale <= 18; ++scale) {
    for (double v : {0.0, 0.125, -0.125, 2.5, -1234.5678, 37.1250, 1e-7, 123456789.987654321,
                     -0.00049999, 9.9999999999999999}) {
      expectSameAsFloatPath(fmt::format("{:.{}f}", v, scale));
    }
  }
}

TEST(VarnliteDecimalWireTest, IntegerCellsMatchTheirText) {
  for (std::int64_t i :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4625},
        std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    auto fromCell = encodeDecimalCell(Cell(i), kDecimal18);
    auto fromText = decimalWireThroughFloat(std::to_string(i), kDecimal18);
    ASSERT_TRUE(fromCell.ok() && fromText.ok()) << i;
    EXPECT_EQ(hex(*fromCell), hex(*fromText)) << i;
  }
}

TEST(VarnliteDecimalWireTest, OtherTextsAreLeftToTheFloatPath) {
  for (const std::string& text :
       std::vector<std::string>{"", "-", ".", "+.", "1e5", " 1", "1 ", "1.2.3", "0x10", "inf",
                                "12a", std::string("1") + std::string(130, '0'),
                                "0." + std::string(130, '0') + "1", "1." + std::string(60, '1')}) {
    EXPECT_FALSE(decimalWireOfPlainText(text).has_value()) << text;
  }
  // The float path still reads an exponent form, and still refuses a value the wire cannot hold.
  EXPECT_TRUE(encodeDecimalCell(DecimalText{"1.5e3"}, kDecimal18).ok());
  EXPECT_FALSE(encodeDecimalCell(DecimalText{"1" + std::string(130, '0')}, kDecimal18).ok());
  EXPECT_FALSE(encodeDecimalCell(DecimalText{"abc"}, kDecimal18).ok());
}

}  // namespace
}  // namespace varn::server
