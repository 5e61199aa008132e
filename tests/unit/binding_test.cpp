/*
 * Checks how a statement turns client values into the parameter descriptions and wire bytes sent
 * to the server. Most tests fill server_ with parameters as the server would describe them, call
 * encode, then look at two results: the encoded values it returns and the types, precisions and
 * directions it leaves in bind_. The order matters, because encode rebuilds bind_ from server_ on
 * a first row and keeps it on later rows. Conversion from sql::Value, matching of named arguments,
 * NULL detection and the final parameter check are also called directly.
 */
#include "driver/statement/binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/types/datetime.h"
#include "driver/types/type_codes.h"
#include "varn/sql/args.h"

namespace varn::driver {
namespace {

using types::BindValue;
using types::Bytes;
using types::EncodedValue;
using types::IoType;
using types::Parameter;
using types::TypeFlag;

// A parameter as the prepare reply describes it.
Parameter serverParam(std::int32_t code, TypeFlag flag = TypeFlag::kClient, std::string name = {},
                      IoType io = IoType::kIn) {
  // The default flag, kClient, lets the bound value choose the type. Tests that need a fixed type
  // pass kServer.
  Parameter p;
  p.column.colType = code;
  p.column.name = std::move(name);
  types::setParameterType(p.column, code);
  p.column.colType = code;  // UNKNOWN stays UNKNOWN in the description
  p.typeFlag = flag;
  p.ioType = io;
  return p;
}

// Kind and text: decimals and timestamps have no equality of their own.
std::string show(const BindValue& v) {
  // The space is added even when the text is empty, so a NULL shows as "NULL " and expectations
  // must include the trailing space.
  return types::kindName(v) + " " + types::VarnArgument(v).text();
}
std::vector<std::string> show(const std::vector<BindValue>& values) {
  std::vector<std::string> shown;
  for (const BindValue& v : values) shown.push_back(show(v));
  return shown;
}

// A default VarnTimestamp counts as NULL, so the date fields, type and valid flag are filled in to
// get a real value. It holds the same instant as a default ClientTime, which lets both share one
// expected encoding.
types::VarnTimestamp epochTimestamp() {
  types::VarnTimestamp timestamp;
  timestamp.dt = types::datetime::toDTFromTime(types::ClientTime{});
  timestamp.dtype = types::kDatetimeTz;
  timestamp.valid = true;
  return timestamp;
}

// Missing bytes mean NULL, while present but empty bytes give "". Keeping the two apart is what
// lets a test tell an empty text from NULL.
std::string text(const EncodedValue& v) {
  return v.bytes ? std::string(v.bytes->begin(), v.bytes->end()) : "NULL";
}

// GoogleTest builds a new fixture for every test, so a changed character set or a leftover bind
// list does not reach the next test.
class BindingTest : public ::testing::Test {
 protected:
  BindingTest() { settings_.charset = protocol::kUtf8; }

  // Encodes rows against `server`, keeping the bind list across rows as a batch does.
  Result<std::vector<EncodedValue>> encode(const std::vector<BindValue>& row,
                                           bool firstRow = true) {
    // Set server_ before calling with firstRow true, since its current contents are copied into
    // the bind list here. With firstRow false the types chosen by the earlier row stay in force,
    // and later changes to server_ do not refresh bind_.
    if (firstRow) bind_ = unboundParameters(server_);
    return encodeArgs(server_, bind_, row, firstRow, {settings_, codec_});
  }

  types::SessionSettings settings_;
  protocol::CharsetCodec codec_;
  std::vector<Parameter> server_;
  // Passed to encodeArgs, which records the chosen type, precision and direction in it, so tests
  // read it after encode.
  std::vector<Parameter> bind_;
};

TEST_F(BindingTest, ConverterKeepsKindsAndWidensUnsigned) {
  // ASSERT macros return void and cannot be used in a lambda that returns a value. A failed
  // conversion is recorded with EXPECT and replaced by a default value, so the error result is not
  // dereferenced.
  auto converted = [](const sql::Value& v) {
    auto r = convertValue(v);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : BindValue();
  };
  EXPECT_EQ(show(converted(sql::Value(std::uint64_t{5}))), "int64 5");
  // 2^63 is 9223372036854775808, one more than the largest int64, so it must become a decimal,
  // whereas 5 above fits and becomes an int64.
  const BindValue wide = converted(sql::Value(std::uint64_t{1} << 63));
  ASSERT_TRUE(std::holds_alternative<types::VarnDecimal>(wide));
  EXPECT_EQ(std::get<types::VarnDecimal>(wide).toString(), "9223372036854775808");
  EXPECT_EQ(show(converted(sql::Value(std::int64_t{-7}))), "int64 -7");
  EXPECT_EQ(show(converted(sql::Value(2.5))), "float64 2.5");
  EXPECT_EQ(show(converted(sql::Value("x"))), "string x");
  EXPECT_EQ(show(converted(sql::Value())), "NULL ");
  EXPECT_EQ(show(converted(types::argument(std::int8_t{-3}))), "int8 -3");
  EXPECT_EQ(show(converted(types::argument(1.5f))), "float32 1.5");
  EXPECT_EQ(show(converted(types::argument(*types::VarnDecimal::fromString("-0.5")))),
            "VarnDecimal -0.5");
  // A shared pointer that holds no driver value converts to NULL instead of being dereferenced.
  EXPECT_EQ(show(converted(sql::Value(std::shared_ptr<const sql::DriverValue>()))), "NULL ");
}

// Each kind chooses its type when the server leaves the type open.
TEST_F(BindingTest, ClientKindChoosesType) {
  // These two lengths sit on either side of the switch to CLOB for an open type: 8187 bytes still
  // bind as VARCHAR, 8188 do not.
  const std::string long8187(8187, 'a');
  const std::string long8188(8188, 'a');
  struct Case {
    const char* what;
    BindValue value;
    std::int32_t type;
    std::int32_t prec;
    std::string hex;
  };
  // Integers are expected low byte first, so int16 -2, which is 0xFFFE, reads FEFF. Unsigned kinds
  // move to the next larger signed type to keep their full range: uint8 200 does not fit a signed
  // byte, so it binds as SMALLINT with bytes C800.
  const Case cases[] = {
      {"bool", true, types::kTinyint, 1, "01"},
      {"int8", std::int8_t{-1}, types::kTinyint, 1, "FF"},
      {"int16", std::int16_t{-2}, types::kSmallint, 2, "FEFF"},
      {"int32", std::int32_t{1}, types::kInt, 4, "01000000"},
      {"int64", std::int64_t{1}, types::kBigint, 8, "0100000000000000"},
      {"uint8 200", std::uint8_t{200}, types::kSmallint, 2, "C800"},
      {"uint16", std::uint16_t{65535}, types::kInt, 4, "FFFF0000"},
      {"uint32", std::uint32_t{4294967295u}, types::kBigint, 8, "FFFFFFFF00000000"},
      {"float32", 1.0f, types::kReal, 0, "0000803F"},
      {"float64", 1.0, types::kDouble, 0, "000000000000F03F"},
      {"text", std::string("ab"), types::kVarchar, 8188, "6162"},
      {"bytes", Bytes{0x01}, types::kVarbinary, 8188, "01"},
      {"decimal", *types::VarnDecimal::fromString("1"), types::kDecimal, 0, "C102"},
      {"time", types::ClientTime{}, types::kDatetime, 8, "B287080000000000"},
      {"timestamp", epochTimestamp(), types::kDatetime, 8, "B287080000000000"},
      {"text of 8187 bytes", long8187, types::kVarchar, 8188,
       types::upperHex(Bytes(long8187.begin(), long8187.end()))},
      {"text of 8188 bytes", long8188, types::kClob, 2147483647,
       types::upperHex(Bytes(long8188.begin(), long8188.end()))},
  };
  for (const Case& c : cases) {
    // A new kUnknown description for each case keeps the type chosen by the previous value from
    // influencing this one.
    server_ = {serverParam(types::kUnknown)};
    auto values = encode({c.value});
    ASSERT_TRUE(values.ok()) << c.what << ": " << values.error().message();
    EXPECT_EQ(bind_[0].column.colType, c.type) << c.what;
    EXPECT_EQ(bind_[0].column.prec, c.prec) << c.what;
    EXPECT_EQ(bind_[0].ioType, IoType::kIn) << c.what;
    EXPECT_EQ(types::upperHex(*(*values)[0].bytes), c.hex) << c.what;
  }
  // Past 2048 bytes a CLOB's data leave the row.
  server_ = {serverParam(types::kUnknown)};
  EXPECT_TRUE((*encode({long8188}))[0].offRow);
}

TEST_F(BindingTest, ServerTypeWinsWhenFixed) {
  // A text for a fixed INT parameter is read as a number.
  server_ = {serverParam(types::kInt, TypeFlag::kServer)};
  // 2.5 becomes 3, so a half is rounded up. Both truncation and rounding to the nearest even
  // number would give 2.
  auto values = encode({std::string("2.5")});
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(bind_[0].column.colType, types::kInt);
  EXPECT_EQ(types::upperHex(*(*values)[0].bytes), "03000000");
  // An integer too large for it overflows instead of widening the type.
  EXPECT_TRUE(errors::RUZE_DATA_OVERFLOW.matches(encode({std::int64_t{1} << 40}).error()));
  // A marked column keeps its type even when the client may decide.
  server_ = {serverParam(types::kDatetime)};
  // A text picks VARCHAR when the type is open, so finding kDatetime afterwards shows that the
  // mask holds the type although the flag is kClient.
  server_[0].column.mask = types::ColumnMask::kLocalTimeZone;
  ASSERT_TRUE(encode({std::string("2024-03-05 01:02:03")}).ok());
  EXPECT_EQ(bind_[0].column.colType, types::kDatetime);
  EXPECT_EQ(bind_[0].column.mask, types::ColumnMask::kLocalTimeZone);
}

TEST_F(BindingTest, NullsAndEmptyTexts) {
  server_ = {serverParam(types::kInt), serverParam(types::kVarchar), serverParam(types::kUnknown),
             serverParam(types::kDate)};
  // An empty text becomes NULL for the INT and DATE parameters but stays an empty text for the
  // VARCHAR one.
  auto values = encode({std::string(), std::string(), BindValue(), std::string()});
  ASSERT_TRUE(values.ok()) << values.error().message();
  EXPECT_TRUE((*values)[0].isNull());
  EXPECT_EQ(bind_[0].column.colType, types::kInt);  // NULL keeps the server's type
  EXPECT_FALSE((*values)[1].isNull());
  EXPECT_EQ(text((*values)[1]), "");
  EXPECT_TRUE((*values)[2].isNull());
  EXPECT_EQ(bind_[2].column.colType, types::kVarchar);  // an open type becomes VARCHAR
  EXPECT_EQ(bind_[2].column.prec, 8188);
  EXPECT_TRUE((*values)[3].isNull());
  // The NULL forms of decimals and timestamps are NULL too.
  EXPECT_TRUE(checkNull(types::VarnDecimal()));
  EXPECT_TRUE(checkNull(types::VarnTimestamp()));
  // checkNull does not treat an empty text as NULL. Whether it ends up as NULL depends on the
  // parameter's type, as the encoded row above shows.
  EXPECT_FALSE(checkNull(std::string()));
}

TEST_F(BindingTest, NamedArgumentsMatchWithoutRegardToCaseAndOrder) {
  server_ = {serverParam(types::kInt, TypeFlag::kServer, "A"),
             serverParam(types::kInt, TypeFlag::kServer, "B")};
  // The arguments are given in reverse order, and the result must follow the order of the server's
  // parameters.
  const NamedArgument named[] = {{"b", std::int64_t{2}}, {"a", std::int64_t{1}}};
  EXPECT_EQ(show(namedValueToValue(server_, named)),
            (std::vector<std::string>{"int64 1", "int64 2"}));
  // Unmatched names fall back to position; names matching nothing are ignored.
  const NamedArgument mixed[] = {{"zzz", std::int64_t{9}}, {"A", std::int64_t{1}}};
  // A finds its own argument, 1, although that stands second. B has no match by name and takes the
  // argument at its own position, which is A's 1 again. The 9 under "zzz" is not used.
  EXPECT_EQ(show(namedValueToValue(server_, mixed)),
            (std::vector<std::string>{"int64 1", "int64 1"}));
  // Parameters without names take arguments by position, not all the first one.
  std::vector<Parameter> unnamed = {serverParam(types::kInt), serverParam(types::kInt),
                                    serverParam(types::kInt)};
  const NamedArgument positional[] = {{"", std::int64_t{1}}, {"", std::int64_t{2}}};
  // An empty name must not count as a match, or the first argument would fill every parameter and
  // give 1, 1, 1. The third parameter has no argument at its position and becomes NULL.
  EXPECT_EQ(show(namedValueToValue(unnamed, positional)),
            (std::vector<std::string>{"int64 1", "int64 2", "NULL "}));
}

TEST_F(BindingTest, OutputDestinationsBindTheirInputOnlyWhenAlsoInputs) {
  std::int32_t total = 41;
  std::string label = "ignored";
  auto asBind = [](const sql::Value& v) {
    auto converted = convertValue(v);
    EXPECT_TRUE(converted.ok());
    return converted.ok() ? *converted : BindValue();
  };
  server_ = {serverParam(types::kBigint, TypeFlag::kServer, "T", IoType::kInOut),
             serverParam(types::kVarchar, TypeFlag::kServer, "L", IoType::kOut)};
  // The current value of total, 41, is sent as an eight-byte BIGINT although the variable is an
  // int32. The text in label must not be sent, so its parameter is encoded as NULL.
  auto values = encode({asBind(sql::inOut(&total)), asBind(sql::out(&label))});
  ASSERT_TRUE(values.ok()) << values.error().message();
  EXPECT_EQ(*(*values)[0].bytes, (Bytes{41, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE((*values)[1].isNull());
  EXPECT_EQ(bind_[0].ioType, IoType::kInOut);
  EXPECT_EQ(bind_[1].ioType, IoType::kOut);
  EXPECT_EQ(bind_[1].column.colType, types::kVarchar);
  // An output-only destination for an input parameter leaves it unbound.
  server_[1].ioType = IoType::kIn;
  // Encoding again as a first row rebuilds bind_, which is how the changed direction of the second
  // parameter takes effect.
  auto unbound = encode({asBind(sql::inOut(&total)), asBind(sql::out(&label))});
  ASSERT_FALSE(unbound.ok());
  EXPECT_TRUE(errors::RUZE_UNBINDED_PARAMETER.matches(unbound.error()));
}

TEST_F(BindingTest, FirstRowOfBatchChoosesTypes) {
  server_ = {serverParam(types::kUnknown)};
  auto first = encode({std::int32_t{7}});
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(bind_[0].column.colType, types::kInt);
  // Passing false keeps the INT chosen by the first row, so "12" is read as the number 12, or
  // 0C000000. As a first row the same text would have chosen VARCHAR.
  auto second = encode({std::string("12")}, false);
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(bind_[0].column.colType, types::kInt);
  EXPECT_EQ(types::upperHex(*(*second)[0].bytes), "0C000000");
  auto third = encode({std::string("twelve")}, false);
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(third.error()));
  // The failed third row must not spoil the bind list: the next row still encodes, and a NULL does
  // not change the chosen type.
  auto fourth = encode({BindValue()}, false);
  ASSERT_TRUE(fourth.ok());
  EXPECT_TRUE((*fourth)[0].isNull());
  EXPECT_EQ(bind_[0].column.colType, types::kInt);
}

TEST_F(BindingTest, CharacterPrecisionRaisedToNextStep) {
  struct Case {
    std::size_t length;
    std::int32_t prec;
  };
  // The steps are multiples of 2047, up to 8188. A length within the described precision of 10
  // leaves it alone. A length equal to a step moves to the next one, so 2046 gives 2047 but 2047
  // gives 4094. The last step has nothing above it, so 8188 stays at 8188.
  const Case cases[] = {{3, 10},      {11, 2047},   {2046, 2047}, {2047, 4094},
                        {3000, 4094}, {4094, 6141}, {6141, 8188}, {8188, 8188}};
  for (const Case& c : cases) {
    server_ = {serverParam(types::kVarchar, TypeFlag::kServer)};
    server_[0].column.prec = 10;
    auto values = encode({std::string(c.length, 'x')});
    ASSERT_TRUE(values.ok()) << c.length;
    EXPECT_EQ(bind_[0].column.prec, c.prec) << c.length;
  }
  // A negative length gives the lowest step.
  EXPECT_EQ(characterPrecision(-1), 2047);
  // A fixed character parameter cannot take more than 8188 bytes.
  server_ = {serverParam(types::kVarchar, TypeFlag::kServer)};
  EXPECT_TRUE(errors::RUZE_STRING_CUT.matches(encode({std::string(8189, 'x')}).error()));
  // Multi-byte texts count in bytes of the session character set.
  server_ = {serverParam(types::kVarchar, TypeFlag::kServer)};
  server_[0].column.prec = 10;
  settings_.charset = protocol::kGb18030;
  std::string wide;
  for (int i = 0; i < 1024; ++i) wide += "中";  // 3 bytes each in UTF-8, 2 in GB18030
  // 1024 characters take 2048 bytes in GB18030, one more than the 2047 step, so the precision
  // becomes 4094. Counting characters would have given 2047.
  ASSERT_TRUE(encode({wide}).ok());
  EXPECT_EQ(bind_[0].column.prec, 4094);
  // Output parameters are not checked.
  server_ = {serverParam(types::kVarchar, TypeFlag::kServer, "", IoType::kInOut)};
  server_[0].column.prec = 10;
  // 9000 bytes would be refused for a fixed input parameter, yet here they pass and the described
  // precision of 10 is kept.
  ASSERT_TRUE(encode({std::string(9000, 'x')}).ok());
  EXPECT_EQ(bind_[0].column.prec, 10);
}

TEST_F(BindingTest, UnboundAndOutputParameters) {
  server_ = {serverParam(types::kInt), serverParam(types::kInt)};
  // One value for two input parameters leaves the second unbound, which is an error of its own,
  // distinct from passing too many values.
  EXPECT_TRUE(errors::RUZE_UNBINDED_PARAMETER.matches(encode({std::int64_t{1}}).error()));
  server_ = {serverParam(types::kInt),
             serverParam(types::kInt, TypeFlag::kServer, "", IoType::kOut)};
  // The missing second value is accepted because that parameter is output only. It still gets an
  // entry, a NULL, so the result has one value per server parameter.
  auto values = encode({std::int64_t{1}});
  ASSERT_TRUE(values.ok());
  ASSERT_EQ(values->size(), 2u);
  EXPECT_TRUE((*values)[1].isNull());
  EXPECT_EQ(bind_[1].ioType, IoType::kOut);
  EXPECT_TRUE(errors::INVALID_PARAMETER_NUMBER.matches(
      encode({std::int64_t{1}, std::int64_t{2}, std::int64_t{3}}).error()));
  // Calls the check directly with one encoded value for two parameters, as encode itself fills in
  // an entry for an omitted output parameter.
  std::vector<EncodedValue> tooFew(1);
  EXPECT_TRUE(errors::INVALID_PARAMETER_NUMBER.matches(
      checkBindParameters(server_, bind_, tooFew).error()));
}

TEST_F(BindingTest, CursorsAndUnsupportedKinds) {
  server_ = {serverParam(types::kCursor, TypeFlag::kServer, "", IoType::kOut)};
  // The integer only fills the cursor's place in the row. It is encoded as NULL, and the direction
  // changes from the described kOut to kInOut.
  auto values = encode({std::int64_t{0}});
  ASSERT_TRUE(values.ok());
  EXPECT_TRUE((*values)[0].isNull());
  EXPECT_EQ(bind_[0].column.colType, types::kCursor);
  EXPECT_EQ(bind_[0].ioType, IoType::kInOut);

  // A driver value of a kind that binding does not know. It has a text form, but it must be
  // refused rather than sent as that text.
  class Opaque final : public sql::DriverValue {
   public:
    std::string typeName() const override { return "Opaque"; }
    std::string text() const override { return "?"; }
  };
  server_ = {serverParam(types::kUnknown)};
  auto refused =
      encode({BindValue(std::shared_ptr<const sql::DriverValue>(std::make_shared<Opaque>()))});
  EXPECT_TRUE(errors::RUZE_UNSUPPORTED_INPARAM_TYPE.matches(refused.error()));
}

TEST_F(BindingTest, Intervals) {
  auto ym = types::newVarnIntervalYMByString("INTERVAL '1-2' YEAR(2) TO MONTH");
  auto dt = types::newVarnIntervalDTByString("INTERVAL '1 2' DAY TO HOUR");
  ASSERT_TRUE(ym.ok());
  ASSERT_TRUE(dt.ok());
  // A parameter typed by the client takes the value's own qualifier.
  server_ = {serverParam(types::kUnknown), serverParam(types::kUnknown)};
  auto values = encode({*ym, *dt});
  ASSERT_TRUE(values.ok()) << values.error().message();
  EXPECT_EQ(bind_[0].column.colType, types::kIntervalYm);
  EXPECT_EQ(bind_[0].column.scale, ym->scaleForSvr);
  // The expected bytes come from the interval's own encode with a scale of 0, which must equal
  // what binding produces with the value's own qualifier.
  EXPECT_EQ(*(*values)[0].bytes, *ym->encode(0));
  EXPECT_EQ(bind_[1].column.colType, types::kIntervalDt);
  EXPECT_EQ(*(*values)[1].bytes, *dt->encode(0));
  // The server's type decides: text for a character parameter, conversion for another interval
  // qualifier, refusal for anything else.
  Parameter months = serverParam(types::kIntervalYm, TypeFlag::kServer);
  // serverParam takes no scale, so the month qualifier is set afterwards. It differs from the
  // value's YEAR TO MONTH, which forces a conversion.
  months.column.scale = types::intervalScale(types::kMonth, 3);
  server_ = {serverParam(types::kVarchar, TypeFlag::kServer), months};
  // The same value goes to both parameters, so the difference in the results comes from the
  // server's types alone.
  auto converted = encode({*ym, *ym});
  ASSERT_TRUE(converted.ok()) << converted.error().message();
  // The text is written in normal form with two-digit fields, so the '1-2' that was parsed comes
  // back as '01-02'.
  EXPECT_EQ(text((*converted)[0]), "INTERVAL '01-02' YEAR(2) TO MONTH");
  EXPECT_EQ(*(*converted)[1].bytes, *ym->encode(months.column.scale));
  server_ = {serverParam(types::kInt, TypeFlag::kServer)};
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(encode({*dt}).error()));
  // The zero value stands for NULL.
  server_ = {serverParam(types::kUnknown)};
  auto null = encode({types::VarnIntervalDT{}});
  ASSERT_TRUE(null.ok());
  EXPECT_TRUE((*null)[0].isNull());
}

}  // namespace
}  // namespace varn::driver
