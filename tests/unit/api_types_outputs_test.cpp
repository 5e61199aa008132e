// Output parameters delivered into the typed destinations, from the datum as the server sends it:
// no detour through text, so a decimal keeps all of its 38 digits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/statement/binding.h"
#include "driver/statement/out_params.h"
#include "driver/types/composite/composite_encode.h"
#include "driver/types/type_codes.h"
#include "tests/unit/composite_wire.h"
#include "varn/composite.h"
#include "varn/decimal.h"
#include "varn/sql/args.h"

namespace varn::driver {
namespace {

using types::Bytes;

// Delivers one output datum at a time into a typed destination and checks what arrives. The
// destination's pointer is wrapped by sql::out and converted like any statement argument, then
// paired with a parameter built from a column and handed to deliverOutputs. The decimal, interval
// and array datums come from the driver's own encoders, so those values make a round trip and are
// compared with their source. The array is encoded and delivered under the same session settings
// and codec.
class ApiTypesOutputs : public ::testing::Test {
 protected:
  ApiTypesOutputs() { settings_.charset = settings_.serverEncoding = protocol::kUtf8; }

  // Delivers one output datum of a parameter typed `column` into `dest`.
  template <typename T>
  Status deliver(const types::Column& column, const Bytes& datum, T* dest) {
    types::Parameter param;
    param.column = column;
    param.ioType = types::IoType::kOut;
    // The argument refers to dest rather than holding a result, so dest must outlive the delivery.
    const types::BindValue arg = *convertValue(sql::out(dest));
    const protocol::WireValue data[] = {datum};
    // Argument, parameter and datum match by position, one of each. The callbacks offer rows and a
    // LOB channel; both give null pointers, so no case here may depend on them.
    return deliverOutputs(
        {&arg, 1}, {&param, 1}, data, {settings_, codec_},
        [](std::size_t) -> Result<std::unique_ptr<sql::DriverRows>> {
          // A successful Result that holds no rows, not an error.
          return std::unique_ptr<sql::DriverRows>();
        },
        [] { return std::shared_ptr<types::LobChannel>(); });
  }

  static types::Column column(std::int32_t code, std::int32_t prec = 0, std::int32_t scale = 0) {
    types::Column c;
    c.colType = code;
    c.prec = prec;
    c.scale = scale;
    c.name = "P";
    return c;
  }

  types::SessionSettings settings_;
  protocol::CharsetCodec codec_;
};

TEST_F(ApiTypesOutputs, DecimalsAndIntervalsKeepWhatTheWireSays) {
  // 38 digits are far more than an int64 or a double can hold, so a detour through either would
  // change the text compared below.
  const std::string digits = "12345678901234567890123456789012345678";
  auto sent = types::VarnDecimal::fromBigInt(mpz_class(digits));
  ASSERT_TRUE(sent.ok());
  auto wire = types::encodeDecimal(*sent);
  ASSERT_TRUE(wire.ok());
  types::VarnDecimal decimal;
  ASSERT_TRUE(deliver(column(types::kDecimal, 38, 0), *wire, &decimal).ok());
  EXPECT_EQ(decimal.toString(), digits);

  types::VarnIntervalDT dt;
  ASSERT_TRUE(dt.scan("INTERVAL '3 04:05:06.5' DAY TO SECOND(1)").ok());
  auto dtWire = dt.encode(0);
  ASSERT_TRUE(dtWire.ok());
  types::VarnIntervalDT dtBack;
  // The interval's own scaleForSvr becomes the column's scale. toString prints the precisions too,
  // so the texts match only if these survive the trip.
  ASSERT_TRUE(deliver(column(types::kIntervalDt, 0, dt.scaleForSvr), *dtWire, &dtBack).ok());
  EXPECT_EQ(dtBack.toString(), dt.toString());
  // An interval output into a Value is the interval itself.
  sql::Value value;
  // The same bytes as above, but a Value asks for no particular type, so the column alone decides
  // the kind.
  ASSERT_TRUE(deliver(column(types::kIntervalDt, 0, dt.scaleForSvr), *dtWire, &value).ok());
  EXPECT_EQ(value.typeName(), "VarnIntervalDT");

  types::VarnIntervalYM ym;
  ASSERT_TRUE(ym.scan("INTERVAL '7-3' YEAR TO MONTH").ok());
  auto ymWire = ym.encode(0);
  ASSERT_TRUE(ymWire.ok());
  types::VarnIntervalYM ymBack;
  ASSERT_TRUE(deliver(column(types::kIntervalYm, 0, ym.scaleForSvr), *ymWire, &ymBack).ok());
  EXPECT_EQ(ymBack, ym);
  // A text parameter reads as an interval literal; another type does not.
  const std::string literal = ym.toString();
  // Here the datum is the literal's characters, and the destination's type makes them an interval.
  ASSERT_TRUE(
      deliver(column(types::kVarchar, 50), Bytes(literal.begin(), literal.end()), &ymBack).ok());
  EXPECT_EQ(ymBack.years, 7);
  // The four bytes are a well-formed INT of 1, so the refusal comes from the pairing of types, not
  // from a bad length.
  auto refused = deliver(column(types::kInt, 4), Bytes{1, 0, 0, 0}, &ymBack);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(refused.error()));
}

TEST_F(ApiTypesOutputs, AnArrayOfTextsIsAListOfByteStrings) {
  // Describes an array of VARCHAR(50) in wire form; unpackWhole turns it into the descriptor used
  // for binding, encoding and delivery.
  const Bytes type =
      types::Wire().i32(types::kArray).head("TEXTS", 30).i32(0).plain(types::kVarchar, 50, 0).bytes;
  const auto descriptor = types::unpackWhole(type);
  ASSERT_NE(descriptor, nullptr);
  auto bound = types::bindArray(*types::VarnArray("TEXTS", {"a", "bc", sql::Value()}).data(),
                                descriptor, {settings_, codec_});
  ASSERT_TRUE(bound.ok()) << bound.error().message();
  types::Column arrayColumn = column(types::kArray);
  // colType says only that this is an array; the element type is in the descriptor.
  arrayColumn.typeDescriptor = descriptor;
  auto encoded = types::fromArray(**bound, arrayColumn, {settings_, codec_});
  // Success alone does not promise bytes, and they are dereferenced below.
  ASSERT_TRUE(encoded.ok() && encoded->bytes) << (encoded.ok() ? "" : encoded.error().message());

  std::vector<sql::Bytes> strings;
  ASSERT_TRUE(deliver(arrayColumn, *encoded->bytes, &strings).ok());
  // The NULL element keeps its place and arrives as an empty byte string, so this list cannot tell
  // NULL from empty.
  EXPECT_EQ(strings, (std::vector<sql::Bytes>{{'a'}, {'b', 'c'}, {}}));
  // Anything but an array is not a list.
  auto refused = deliver(column(types::kVarchar, 50), Bytes{'x'}, &strings);
  ASSERT_FALSE(refused.ok());
  // The error differs from the interval's refusal above: a list destination rejects the
  // parameter's type as unsupported, not the value's conversion.
  EXPECT_TRUE(errors::RUZE_UNSUPPORTED_OUTPARAM_TYPE.matches(refused.error()));
}

}  // namespace
}  // namespace varn::driver
