// What each kind an application holds becomes when the driver checks it as an argument: the
// width, the driver type, or NULL that the binding then encodes (the encoding of each driver kind
// is BindingTest's).
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/statement/binding.h"
#include "varn/decimal.h"
#include "varn/varn.h"

namespace varn::driver {
namespace {

// Turns application values into driver arguments with convertValue and compares each result as one
// string, the kind's name and then its text. A failed conversion becomes a string starting with
// "error ", so a table case that fails shows its message in the comparison. The first test runs a
// table of values through this function. The second takes the value held inside an output argument
// and sends it through the same path, so both tests expect strings of the same form.
std::string converted(const sql::Value& v) {
  auto r = convertValue(v);
  if (!r.ok()) return "error " + r.error().message();
  return types::kindName(*r) + " " + types::VarnArgument(*r).text();
}

// An application's own type, made an argument by its converter.
struct Money {
  std::int64_t cents;
};

}  // namespace
}  // namespace varn::driver

// Must stand before the first conversion of a Money, and outside varn::driver, because a
// specialization can only be declared in a namespace that encloses varn::sql.
template <>
struct varn::sql::Converter<varn::driver::Money> {
  static Value toValue(const varn::driver::Money& m) {
    // The exponent does the scaling without floating point: 1234 gives "1234e-2", which reads as
    // 12.34. toValue returns a plain Value, so a failed parse has to travel inside the argument.
    auto decimal = types::VarnDecimal::fromString(std::to_string(m.cents) + "e-2");
    return decimal.ok() ? types::toArgument(*decimal)
                        : types::failedArgument(std::move(decimal).error());
  }
};

namespace varn::driver {
namespace {

TEST(ApiTypesArguments, EveryKindKeepsItsWidthAndType) {
  using namespace std::chrono_literals;
  // 0x41 is the letter A. The expected text splits its literal after \x01 because a hex escape
  // takes every hex digit that follows, and "\x01A" would be one character.
  const std::vector<std::byte> raw = {std::byte{1}, std::byte{0x41}};
  types::VarnIntervalYM ym;
  ASSERT_TRUE(ym.scan("INTERVAL '1-2' YEAR TO MONTH").ok());
  types::VarnTimestamp stamp;
  // The zeros give the epoch and 60 is an offset in minutes, hence the expected 01:00:00 +01:00.
  ASSERT_TRUE(stamp.scan(sql::Value(sql::Time{0, 0, 60})).ok());
  // An empty optional or a default-constructed driver type loses its kind: the name is NULL and
  // the text empty, which leaves the trailing space in "NULL ". For the durations, 90061500000us
  // is 86400 + 3600 + 60 + 1.5 seconds, so one day 01:01:01.5.
  const struct {
    sql::Value arg;
    std::string expected;
  } cases[] = {
      {std::int8_t{-5}, "int8 -5"},
      {std::int16_t{-300}, "int16 -300"},
      {std::int32_t{70000}, "int32 70000"},
      {std::int64_t{-9}, "int64 -9"},
      {std::uint8_t{200}, "uint8 200"},
      {std::uint16_t{60000}, "uint16 60000"},
      {std::uint32_t{4000000000U}, "uint32 4000000000"},
      {std::uint64_t{5}, "int64 5"},
      {1.5F, "float32 1.5"},
      {2.25, "float64 2.25"},
      {true, "bool true"},
      {std::string("t"), "string t"},
      {std::span<const std::byte>(raw),
       "[]byte \x01"
       "A"},
      {raw,
       "[]byte \x01"
       "A"},
      {std::optional<std::int16_t>(7), "int16 7"},
      {std::optional<std::int16_t>(), "NULL "},
      {std::nullopt, "NULL "},
      {std::chrono::sys_seconds(86400s), "time 1970-01-02T00:00:00Z"},
      {90061500000us, "VarnIntervalDT INTERVAL '000000001 01:01:01.500000' DAY(9) TO SECOND(6)"},
      {-1500ms, "VarnIntervalDT INTERVAL -'000000000 00:00:01.500000' DAY(9) TO SECOND(6)"},
      {ym, "VarnIntervalYM INTERVAL '1-02' YEAR(1) TO MONTH"},
      {types::VarnIntervalDT(), "NULL "},
      {*types::VarnDecimal::fromString("-0.25"), "VarnDecimal -0.25"},
      {types::VarnDecimal(), "NULL "},
      {mpz_class("123456789012345678901234567890"), "VarnDecimal 123456789012345678901234567890"},
      {types::BigFloat(0.5), "VarnDecimal 0.5"},
      {stamp, "VarnTimestamp 1970-01-01 01:00:00 +01:00"},
      {types::VarnBlob(std::vector<std::uint8_t>{0x42}), "VarnBlob B"},
      {types::VarnClob("c"), "VarnClob c"},
      {types::VarnBlob(), "NULL "},
      {Money{1234}, "VarnDecimal 12.34"},
  };
  for (const auto& c : cases) EXPECT_EQ(converted(c.arg), c.expected) << c.expected;

  // A big integer too long for a decimal carries its error to the statement.
  const std::string failed = converted(mpz_class(std::string(45, '9')));
  EXPECT_TRUE(failed.starts_with("error ")) << failed;
}

TEST(ApiTypesArguments, InputOutputDestinationsSendTheirCurrentValue) {
  std::int16_t narrow = 9;
  auto decimal = *types::VarnDecimal::fromString("1.5");
  // Either pointer is null when the value is not an output argument, and the text returned then
  // fails the comparison instead of crashing the test.
  auto input = [](const sql::Value& v) {
    const auto* d = v.get<std::shared_ptr<const sql::DriverValue>>();
    const auto* out = d ? dynamic_cast<const sql::OutArg*>(d->get()) : nullptr;
    return out ? converted(out->input()) : std::string("not an output");
  };
  EXPECT_EQ(input(sql::inOut(&narrow)), "int16 9");
  EXPECT_EQ(input(sql::inOut(&decimal)), "VarnDecimal 1.5");
  // narrow still holds 9 here, yet a pure output sends NULL: only inOut reads the destination.
  EXPECT_EQ(input(sql::out(&narrow)), "NULL ");
  std::vector<sql::Bytes> list;
  EXPECT_EQ(input(sql::out(&list)), "NULL ");
}

}  // namespace
}  // namespace varn::driver
