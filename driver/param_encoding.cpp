/*
 * Turns one row of arguments into typed wire bytes with matching descriptors. encodeArgs makes two
 * passes over the same indexes: the first settles the type of an argument and encodes it into
 * `storage`, the second derives descriptors and row entries from the settled columns. Type choice
 * and encoding depend on each other: canEncodeAs or clientType decides which value kind goes with
 * which type code, and encodeValue dereferences the value on the strength of that decision. A pair
 * added to one side needs its counterpart on the other.
 */
#include "driver/param_encoding.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "driver/errors.h"
#include "driver/protocol/little_endian.h"
#include "driver/types/datetime.h"
#include "driver/types/decimal.h"
#include "driver/types/type_codes.h"

namespace varn::driver {
namespace {

using Bytes = std::vector<std::uint8_t>;
using types::Column;

// Counts bytes after conversion to the session's character set, so text with multi-byte characters
// reaches it with fewer characters.
constexpr std::int32_t kMaxCharBytes = 8188;

// The width on the wire is the width of T, which is why callers cast first: an int16_t of 300
// gives the two bytes 2C 01.
template <typename T>
Bytes littleEndian(T value) {
  Bytes out(sizeof(T));
  protocol::storeLittleEndian<T>(out.data(), value);
  return out;
}

// REAL is narrowed to float before its bits are taken, so 1.0 becomes the four bytes 00 00 80 3F;
// otherwise the double's own eight bytes are written.
Bytes floatBytes(double value, std::int32_t code) {
  if (code == types::kReal) {
    return littleEndian<std::uint32_t>(std::bit_cast<std::uint32_t>(static_cast<float>(value)));
  }
  return littleEndian<std::uint64_t>(std::bit_cast<std::uint64_t>(value));
}

// The type an argument brings of its own.
Result<std::int32_t> clientType(const sql::Value& value) {
  const auto& v = value.storage();
  if (std::holds_alternative<bool>(v)) return types::kTinyint;
  if (std::holds_alternative<std::int64_t>(v)) return types::kBigint;
  // Unsigned values up to 9223372036854775807 fit BIGINT; the next one up goes as DECIMAL.
  // integralValue relies on this split when it casts to a signed integer.
  if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    return *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? types::kDecimal
               : types::kBigint;
  }
  if (std::holds_alternative<double>(v)) return types::kDouble;
  if (std::holds_alternative<std::string>(v)) return types::kVarchar;
  if (std::holds_alternative<sql::Bytes>(v)) return types::kVarbinary;
  if (std::holds_alternative<sql::Time>(v)) return types::kDatetime;
  return errors::RUZE_UNSUPPORTED_INPARAM_TYPE.raise();
}

bool isIntegerCode(std::int32_t code) {
  return code == types::kTinyint || code == types::kSmallint || code == types::kInt ||
         code == types::kBigint;
}

// Whether a value of the argument's own type can be written in the server's fixed type here;
// other pairs are sent with the argument's type and the server converts.
bool canEncodeAs(const sql::Value& value, std::int32_t code) {
  const auto& v = value.storage();
  // Unsigned values are not counted as integral, so they travel with the type clientType gives
  // them even where the server fixes an integer type.
  const bool integral = std::holds_alternative<bool>(v) || std::holds_alternative<std::int64_t>(v);
  // A double meant for a DECIMAL column fails this test and is sent as DOUBLE.
  if (isIntegerCode(code) || code == types::kDecimal) return integral;
  if (code == types::kReal || code == types::kDouble) {
    return integral || std::holds_alternative<double>(v);
  }
  if (types::isCharacterType(code)) return std::holds_alternative<std::string>(v);
  if (types::isBinaryType(code)) return std::holds_alternative<sql::Bytes>(v);
  if (types::isDateTimeType(code)) return std::holds_alternative<sql::Time>(v);
  return false;
}

// The value must hold a bool or an integer: the last line dereferences without a check, and
// canEncodeAs and clientType keep other kinds away from it.
std::int64_t integralValue(const sql::Value& value) {
  if (const bool* b = value.get<bool>()) return *b ? 1 : 0;
  if (const auto* u = value.get<std::uint64_t>()) return static_cast<std::int64_t>(*u);
  return *value.get<std::int64_t>();
}

// The range is checked before the narrowing cast, so 200 for a TINYINT ends in RUZE_DATA_OVERFLOW
// rather than wrapping to -56. A failed check breaks out of the switch to the shared error; BIGINT
// takes the default branch and needs no check.
Result<Bytes> encodeInteger(std::int64_t n, std::int32_t code) {
  auto fits = [n](std::int64_t lo, std::int64_t hi) { return n >= lo && n <= hi; };
  switch (code) {
    case types::kTinyint:
      if (!fits(-128, 127)) break;
      return littleEndian<std::int8_t>(static_cast<std::int8_t>(n));
    case types::kSmallint:
      if (!fits(-32768, 32767)) break;
      return littleEndian<std::int16_t>(static_cast<std::int16_t>(n));
    case types::kInt:
      if (!fits(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()))
        break;
      return littleEndian<std::int32_t>(static_cast<std::int32_t>(n));
    default:
      return littleEndian<std::int64_t>(n);
  }
  return errors::RUZE_DATA_OVERFLOW.raise("\t" + std::to_string(n));
}

Result<Bytes> encodeValue(const sql::Value& value, const Column& column,
                          const types::SessionSettings& session, protocol::CharsetCodec& codec) {
  const std::int32_t code = column.colType;
  const auto& v = value.storage();
  // Has to come before the general DECIMAL branch, which goes through a signed integer:
  // 18446744073709551615 would turn into -1 there. The decimal text keeps the full value.
  if (const auto* u = std::get_if<std::uint64_t>(&v); u && code == types::kDecimal) {
    VARN_ASSIGN_OR_RETURN(types::VarnDecimal d, types::VarnDecimal::fromString(std::to_string(*u)));
    return types::encodeDecimal(d);
  }
  if (isIntegerCode(code)) return encodeInteger(integralValue(value), code);
  if (code == types::kDecimal) {
    VARN_ASSIGN_OR_RETURN(types::VarnDecimal d,
                          types::VarnDecimal::fromInt64(integralValue(value)));
    return types::encodeDecimal(d);
  }
  if (code == types::kReal || code == types::kDouble) {
    const double* d = value.get<double>();
    // Integers and bools are accepted for floating types too; those beyond 2^53 in magnitude may
    // be rounded by the conversion.
    return floatBytes(d ? *d : static_cast<double>(integralValue(value)), code);
  }
  if (types::isCharacterType(code)) {
    VARN_ASSIGN_OR_RETURN(std::string_view text,
                          codec.encode(*value.get<std::string>(), session.charset));
    // The codec hands back a view, so the bytes are copied into a buffer that the result owns.
    return Bytes(text.begin(), text.end());
  }
  if (types::isBinaryType(code)) return *value.get<sql::Bytes>();
  if (types::isDateTimeType(code)) {
    return types::datetime::encodeByTime(*value.get<sql::Time>(), session, column);
  }
  return errors::RUZE_UNSUPPORTED_INPARAM_TYPE.raise();
}

// Character parameters grow to the next size class their value needs.
std::int32_t characterPrecision(std::int32_t prec, std::size_t length) {
  // With a precision of 50, 40 bytes keep 50 and 3000 bytes give 4094. The comparisons below are
  // strict, so exactly 2047 bytes move on to 4094.
  if (static_cast<std::size_t>(prec) >= length) return prec;
  if (length < 2047) return 2047;
  if (length < 4094) return 4094;
  if (length < 6141) return 6141;
  return kMaxCharBytes;
}

}  // namespace

Result<EncodedArgs> encodeArgs(std::span<const protocol::Parameter> serverParams,
                               std::span<const sql::Value> args,
                               const types::SessionSettings& session,
                               protocol::CharsetCodec& codec) {
  // Both loops use one index for `args` and `serverParams`, so the sizes must agree before either
  // starts.
  if (args.size() != serverParams.size()) {
    return errors::INVALID_PARAMETER_NUMBER.raise("\t" + std::to_string(args.size()) +
                                                  " arguments for " +
                                                  std::to_string(serverParams.size()));
  }
  EncodedArgs out;
  // Starting from the server's description means that whatever the first loop leaves alone, such
  // as an output parameter's type, stays as the server gave it.
  out.bindParams.assign(serverParams.begin(), serverParams.end());
  std::vector<bool> isNull(args.size());
  out.storage.resize(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const protocol::Parameter& server = serverParams[i];
    protocol::Parameter& bind = out.bindParams[i];
    // An output parameter sends no bytes: its argument is not looked at and its storage stays
    // empty.
    if (server.ioType == protocol::kIoOutput) continue;
    bind.ioType = server.ioType == protocol::kIoInOut ? protocol::kIoInOut : protocol::kIoInput;
    const sql::Value& arg = args[i];
    // A NULL has nothing to convert, so a known server type is enough for it; a real value also
    // needs typeFlag 1 before the type counts as fixed.
    const bool serverFixed =
        server.column.colType != types::kUnknown && (arg.isNull() || server.typeFlag == 1);
    if (arg.isNull()) {
      isNull[i] = true;
      if (!serverFixed && server.column.mask == types::ColumnMask::kNone) {
        types::setParameterType(bind.column, types::kNull);
      }
      continue;
    }
    // A masked column counts as fixed whatever its typeFlag. For a fixed INT, the integer 7 keeps
    // INT and takes four bytes, while the text "7" goes as VARCHAR.
    const bool keepServer = ((serverFixed || server.column.mask != types::ColumnMask::kNone) &&
                             canEncodeAs(arg, server.column.colType));
    if (!keepServer) {
      VARN_ASSIGN_OR_RETURN(std::int32_t code, clientType(arg));
      types::setParameterType(bind.column, code);
      // The mask belonged to the type that was just replaced.
      bind.column.mask = types::ColumnMask::kNone;
    }
    VARN_ASSIGN_OR_RETURN(out.storage[i], encodeValue(arg, bind.column, session, codec));
    if (types::isCharacterType(bind.column.colType)) {
      const std::size_t length = out.storage[i].size();
      // Must precede characterPrecision, whose largest class is this limit and would be too small
      // for a longer value.
      if (length > static_cast<std::size_t>(kMaxCharBytes)) {
        return errors::RUZE_STRING_CUT.raise("\t" + std::to_string(length) + " bytes");
      }
      bind.column.prec = characterPrecision(bind.column.prec, length);
    }
  }
  // Runs after the types and precisions are settled, because wireType reads them. Output and NULL
  // parameters get entries as well, which keeps descriptors, ioTypes and row aligned by index.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const protocol::Parameter& bind = out.bindParams[i];
    VARN_ASSIGN_OR_RETURN(types::WireType wire, types::wireType(bind.column));
    const std::int8_t ioType =
        serverParams[i].ioType == protocol::kIoOutput ? protocol::kIoOutput : bind.ioType;
    out.descriptors.push_back({ioType, wire});
    out.ioTypes.push_back(ioType);
    protocol::ParamValue value;
    if (ioType == protocol::kIoOutput) {
      value.kind = protocol::ParamValue::Kind::Output;
    } else if (isNull[i]) {
      value.kind = protocol::ParamValue::Kind::Null;
    } else {
      value.kind = protocol::ParamValue::Kind::Value;
      value.bytes = out.storage[i];
    }
    out.row.push_back(value);
  }
  return out;
}

}  // namespace varn::driver
