/*
 * Turns the raw bytes of a column value into client values. getColumnData and toObject let the
 * column decide the result type, while functions such as toInt32 or toTime are called for one
 * target and fail when the type code has no conversion to it. Most dispatch alike: character types
 * first, then a group such as date-time or integer types, then a switch on the remaining codes,
 * ending in shared readers such as readFixed and charToString. An absent value is taken by
 * getColumnData only; the others expect bytes. No state is kept here: the settings and the charset
 * codec come in with the DecodeSession.
 */
#include "driver/types/value_decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "driver/errors.h"
#include "driver/types/date_format.h"
#include "driver/types/datetime.h"
#include "driver/types/type_codes.h"
#include "driver/types/varn_timestamp.h"
#include "driver/util/little_endian.h"
#include "driver/util/strings.h"
#include "varn/interval.h"

namespace varn::types {
namespace {

// A FIXED_CHAR is padded to its precision; a precision from the wire beyond any column's length
// must not become an allocation of that size.
constexpr std::size_t kMaxPaddedLength = 65535;

// Both powers are exact as doubles, whereas the largest int64, 2^63 - 1, is not and would round up
// to 2^63. The range checks therefore use them as exclusive upper bounds.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

Error conversionError(const Column& column, std::string_view target) {
  return errors::RUZE_DATA_CONVERTION_ERROR.raise(
      fmt::format("\ttype {} to {}", column.colType, target));
}

Error overflow(std::string_view value, std::string_view target) {
  return errors::RUZE_DATA_OVERFLOW.raise(fmt::format("\t{} does not fit {}", value, target));
}

// Extension points: each names the codec that will take over the path.
Error unsupported(const Column& column, std::string_view codec) {
  return errors::RUZE_UNSUPPORTED_TYPE.raise(
      fmt::format("\t{} of type {} ({})", codec, column.colType, column.typeName));
}

Error unsupportedKind(const Column& column) {
  if (column.colType == kBlob || column.colType == kClob)
    return unsupported(column, "large object");
  return unsupported(column, "composite value");
}

// toObject asks this before its switch, so these codes are reported as unsupported rather than as
// a failed conversion.
bool needsOwnCodec(const Column& column) {
  return column.colType == kBlob || column.colType == kClob || column.colType == kArray ||
         column.colType == kClass || column.colType == kRecord || column.colType == kSarray;
}

Error tooShort(ValueBytes bytes, const Column& column, std::size_t needed) {
  return errors::RUZE_DATA_CONVERTION_ERROR.raise(fmt::format(
      "\tvalue of {} bytes for type {}, which needs {}", bytes.size(), column.colType, needed));
}

// Reads a fixed-width value from the front of the bytes, ignoring what follows and failing through
// tooShort when there are too few. float and double are loaded as an integer of the same width and
// then bit-cast, so the byte order is settled before the bits are taken as a number: 00 00 80 3F
// loads as 0x3F800000, which is 1.0f.
template <typename T>
Result<T> readFixed(ValueBytes bytes, const Column& column) {
  if (bytes.size() < sizeof(T)) return tooShort(bytes, column, sizeof(T));
  if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(protocol::loadLittleEndian<std::uint32_t>(bytes.data()));
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>(protocol::loadLittleEndian<std::uint64_t>(bytes.data()));
  } else {
    return protocol::loadLittleEndian<T>(bytes.data());
  }
}

// The codes readInteger can widen. Its callers test this first, because its default case reads
// eight bytes as a BIGINT whatever the code is.
bool isIntegerType(std::int32_t code) {
  return code == kBit || code == kBoolean || code == kTinyint || code == kSmallint ||
         code == kInt || code == kBigint;
}

// BIT and BOOLEAN as their byte, TINYINT signed, the others as they are.
Result<std::int64_t> readInteger(ValueBytes bytes, const Column& column) {
  auto widened = [](auto read) -> Result<std::int64_t> {
    if (!read.ok()) return std::move(read).error();
    return static_cast<std::int64_t>(*read);
  };
  // The type read decides the sign: the byte FF gives 255 as BIT and -1 as TINYINT.
  switch (column.colType) {
    case kBit:
    case kBoolean:
      return widened(readFixed<std::uint8_t>(bytes, column));
    case kTinyint:
      return widened(readFixed<std::int8_t>(bytes, column));
    case kSmallint:
      return widened(readFixed<std::int16_t>(bytes, column));
    case kInt:
      return widened(readFixed<std::int32_t>(bytes, column));
    default:
      return readFixed<std::int64_t>(bytes, column);
  }
}

Result<double> readFloating(ValueBytes bytes, const Column& column) {
  if (column.colType == kReal) {
    VARN_ASSIGN_OR_RETURN(float value, readFixed<float>(bytes, column));
    return static_cast<double>(value);
  }
  return readFixed<double>(bytes, column);
}

// The target's name for error messages. The seven tests leave uint64 for the last line, so a new
// target type needs a test of its own or it would be reported as uint64.
template <typename Target>
constexpr std::string_view targetName() {
  if constexpr (std::is_same_v<Target, std::uint8_t>) return "uint8";
  if constexpr (std::is_same_v<Target, std::int8_t>) return "int8";
  if constexpr (std::is_same_v<Target, std::int16_t>) return "int16";
  if constexpr (std::is_same_v<Target, std::uint16_t>) return "uint16";
  if constexpr (std::is_same_v<Target, std::int32_t>) return "int32";
  if constexpr (std::is_same_v<Target, std::uint32_t>) return "uint32";
  if constexpr (std::is_same_v<Target, std::int64_t>) return "int64";
  return "uint64";
}

// An integer source is checked only when the target is narrower; a target as wide converts
// without a check, so negative values wrap into an unsigned target.
template <typename Target, typename Source>
Result<Target> fromInteger(Source value) {
  if constexpr (sizeof(Target) < sizeof(Source)) {
    // The bounds are compared in the source's type, which can hold them because the target is
    // narrower. An int32 of -1 fails for uint16, whose minimum is 0, but becomes 4294967295 for
    // uint32, which skips this check.
    if (value < static_cast<Source>(std::numeric_limits<Target>::min()) ||
        value > static_cast<Source>(std::numeric_limits<Target>::max())) {
      return overflow(std::to_string(value), targetName<Target>());
    }
  }
  return static_cast<Target>(value);
}

// A float is checked against the target's range, then truncated toward zero. 64-bit targets take
// everything they can hold; an unsigned one takes values from 2^63 up with the top bit set and
// negative values wrapped.
template <typename Target>
Result<Target> fromFloating(double value) {
  if constexpr (sizeof(Target) < 8) {
    // Written as a negated "inside the range" so that NaN, for which both comparisons are false,
    // is refused. The value is checked before truncation: for uint8, 255.0 passes, while 255.5 and
    // -0.5 fail.
    if (!(value >= static_cast<double>(std::numeric_limits<Target>::min()) &&
          value <= static_cast<double>(std::numeric_limits<Target>::max()))) {
      return overflow(shortestFixed(value), targetName<Target>());
    }
    return static_cast<Target>(value);
  } else if constexpr (std::is_signed_v<Target>) {
    if (!(value >= -kTwoTo63 && value < kTwoTo63)) {
      return overflow(shortestFixed(value), targetName<Target>());
    }
    return static_cast<Target>(value);
  } else {
    // These values are too large for a cast through int64, so 2^63 is taken off first, which is
    // exact, and put back as the top bit: 2^63 + 2048 becomes 2048 with bit 63 set.
    if (value >= kTwoTo63 && value < kTwoTo64) {
      return static_cast<std::uint64_t>(value - kTwoTo63) | (std::uint64_t{1} << 63);
    }
    if (!(value >= -kTwoTo63 && value < kTwoTo63)) {
      return overflow(shortestFixed(value), targetName<Target>());
    }
    // Going through int64 gives negative values a defined result: -1.0 becomes -1 and then 2^64 -
    // 1, whereas casting -1.0 straight to an unsigned type is undefined.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
  }
}

// Serves the eight integer accessors, from toByte to toUInt64. Text is parsed as a double and then
// treated like a floating column, so for int32 a VARCHAR of "12.7" gives 12 and "1e3" gives 1000.
// BLOB shares the binary path as far as binaryToInt64, which refuses it.
template <typename Target>
Result<Target> toInteger(ValueBytes bytes, const Column& column, DecodeSession session) {
  const std::int32_t code = column.colType;
  if (isCharacterType(code)) {
    VARN_ASSIGN_OR_RETURN(double value, charToFloat64(bytes, column, session));
    return fromFloating<Target>(value);
  }
  switch (code) {
    case kBit:
    case kBoolean:
      return static_cast<Target>(bytes.empty() ? 0 : bytes[0]);
    case kTinyint:
      if (bytes.empty()) return Target{0};
      // An unsigned target gets the byte as it is, a signed one its signed reading: FF is 255 for
      // uint16 and -1 for int16. An empty value has already given 0.
      if constexpr (std::is_unsigned_v<Target>) return static_cast<Target>(bytes[0]);
      return static_cast<Target>(static_cast<std::int8_t>(bytes[0]));
    case kSmallint: {
      VARN_ASSIGN_OR_RETURN(std::int16_t value, readFixed<std::int16_t>(bytes, column));
      return fromInteger<Target>(value);
    }
    case kInt: {
      VARN_ASSIGN_OR_RETURN(std::int32_t value, readFixed<std::int32_t>(bytes, column));
      return fromInteger<Target>(value);
    }
    case kBigint: {
      VARN_ASSIGN_OR_RETURN(std::int64_t value, readFixed<std::int64_t>(bytes, column));
      return fromInteger<Target>(value);
    }
    case kReal:
    case kDouble: {
      VARN_ASSIGN_OR_RETURN(double value, readFloating(bytes, column));
      return fromFloating<Target>(value);
    }
    case kBinary:
    case kVarbinary:
    case kBlob: {
      VARN_ASSIGN_OR_RETURN(std::int64_t value, binaryToInt64(bytes, column));
      return fromInteger<Target>(value);
    }
    case kClob:
      return unsupportedKind(column);
    default:
      return conversionError(column, targetName<Target>());
  }
}

// Text goes through VarnDecimal here, not through charToFloat64 as for integer targets, so
// VarnDecimal::fromString decides which spellings are accepted.
template <typename Target>
Result<Target> toFloating(ValueBytes bytes, const Column& column, DecodeSession session) {
  const std::int32_t code = column.colType;
  if (isCharacterType(code)) {
    VARN_ASSIGN_OR_RETURN(VarnDecimal value, charToDecimal(bytes, column, session));
    return static_cast<Target>(value.toFloat64());
  }
  if (isIntegerType(code)) {
    VARN_ASSIGN_OR_RETURN(std::int64_t value, readInteger(bytes, column));
    return static_cast<Target>(value);
  }
  switch (code) {
    case kDecimal: {
      VARN_ASSIGN_OR_RETURN(VarnDecimal value, decToDecimal(bytes, column.prec, column.scale,
                                                            session.settings.compatibleMode == 1));
      return static_cast<Target>(value.toFloat64());
    }
    case kReal:
      // A float target takes the four bytes unchanged. For double, REAL falls through to
      // readFloating, which looks at the column's type again and so still reads four bytes, not
      // eight.
      if constexpr (std::is_same_v<Target, float>) return readFixed<float>(bytes, column);
      [[fallthrough]];
    case kDouble: {
      VARN_ASSIGN_OR_RETURN(double value, readFloating(bytes, column));
      return static_cast<Target>(value);
    }
    case kClob:
      return unsupportedKind(column);
    default:
      return conversionError(column, std::is_same_v<Target, float> ? "float32" : "float64");
  }
}

// Text as the session shows it: with its session pattern when the server set one, else a plain
// form.
Result<std::string> dateTimeText(ValueBytes bytes, const Column& column, DecodeSession session) {
  const SessionSettings& settings = session.settings;
  VARN_ASSIGN_OR_RETURN(
      DateTimeFields fields,
      datetime::decode(bytes, column.isBdta, settings.localTimezone, settings.dbTimezone, column));
  const std::string& pattern = sessionPattern(settings.patterns, column.colType);
  if (!pattern.empty()) {
    return datefmt::format(fields, pattern, column.scale, settings.patterns.oracleDateLanguage);
  }
  return datetime::defaultText(fields, column.colType, column.scale);
}

Result<std::string_view> decodeTextView(ValueBytes bytes, std::string_view charset,
                                        protocol::CharsetCodec& codec) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return codec.decode(raw, charset);
}

// Copies the view into a string of its own, so the result does not depend on the input buffer.
// charToString relies on this when it decodes a local padded copy.
Result<std::string> decodeText(ValueBytes bytes, std::string_view charset,
                               protocol::CharsetCodec& codec) {
  VARN_ASSIGN_OR_RETURN(std::string_view text, decodeTextView(bytes, charset, codec));
  return std::string(text);
}

Result<double> parseFloat64(std::string_view text) {
  std::string_view digits = text;
  // std::from_chars accepts a leading minus but no plus, so a plus is removed first. The rest must
  // be consumed to its end: "+2.5" gives 2.5, while empty text, "12a" and the out-of-range "1e999"
  // fail.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return errors::RUZE_DATA_CONVERTION_ERROR.raise(fmt::format("\t\"{}\" is not a number", text));
  }
  return value;
}

Result<ClientTime> dateTimeToTime(ValueBytes bytes, const Column& column,
                                  const SessionSettings& settings) {
  VARN_ASSIGN_OR_RETURN(
      DateTimeFields fields,
      datetime::decode(bytes, column.isBdta, settings.localTimezone, settings.dbTimezone, column));
  return datetime::toTimeFromDT(fields, settings.localTimezone);
}

// Lifts a typed result into DecodedValue and passes an error through. in_place_type names the
// alternative to fill, so an int8 stays an int8 instead of depending on which conversion the
// constructor would choose.
template <typename T>
Result<DecodedValue> widen(Result<T> value) {
  if (!value.ok()) return std::move(value).error();
  return DecodedValue(std::in_place_type<T>, std::move(*value));
}

// INTERVAL_YM or INTERVAL_DT bytes as their value.
Result<DecodedValue> intervalValue(ValueBytes bytes, const Column& column) {
  // Both interval helpers take a code other than INTERVAL_YM for INTERVAL_DT, so the caller must
  // have checked the type.
  if (column.colType == kIntervalYm) return widen(newVarnIntervalYMByBytes(bytes));
  return widen(newVarnIntervalDTByBytes(bytes));
}

Result<std::string> intervalText(ValueBytes bytes, const Column& column) {
  if (column.colType == kIntervalYm) {
    VARN_ASSIGN_OR_RETURN(VarnIntervalYM value, newVarnIntervalYMByBytes(bytes));
    return value.toString();
  }
  VARN_ASSIGN_OR_RETURN(VarnIntervalDT value, newVarnIntervalDTByBytes(bytes));
  return value.toString();
}

}  // namespace

Result<DecodedValue> getColumnData(const Column& column, std::optional<ValueBytes> value,
                                   DecodeSession session) {
  // An absent value gives a default DecodedValue. A value that is present but empty is a different
  // case and goes on through the dispatch.
  if (!value) return DecodedValue();
  const ValueBytes bytes = *value;
  const std::int32_t code = column.colType;
  if (isCharacterType(code)) {
    // This path uses the session charset and does not pad, unlike charToString, which uses the
    // server's encoding and fills a FIXED_CHAR up to its width. The same column can therefore give
    // different text here and in toString.
    return widen(decodeText(bytes, session.settings.charset, session.codec));
  }
  if (isDateTimeType(code)) return widen(dateTimeToTime(bytes, column, session.settings));
  switch (code) {
    case kBit:
      // BIT is given as an int8 unless the column's type name is "boolean" in whatever letter
      // case; it then joins BOOLEAN, where a non-zero byte is true.
      if (!equalsIgnoreCase(column.typeName, "boolean")) {
        return widen(readFixed<std::int8_t>(bytes, column));
      }
      [[fallthrough]];
    case kBoolean: {
      VARN_ASSIGN_OR_RETURN(std::uint8_t b, readFixed<std::uint8_t>(bytes, column));
      return DecodedValue(b != 0);
    }
    case kTinyint:
      return widen(readFixed<std::int8_t>(bytes, column));
    case kSmallint:
      return widen(readFixed<std::int16_t>(bytes, column));
    case kInt:
      return widen(readFixed<std::int32_t>(bytes, column));
    case kBigint:
      return widen(readFixed<std::int64_t>(bytes, column));
    case kReal:
      return widen(readFixed<float>(bytes, column));
    case kDouble:
      return widen(readFixed<double>(bytes, column));
    case kDecimal: {
      VARN_ASSIGN_OR_RETURN(VarnDecimal decimal, decodeDecimal(bytes, column.prec, column.scale));
      return DecodedValue(decimal.toString());
    }
    case kBinary:
    case kVarbinary:
      return DecodedValue(Bytes(bytes.begin(), bytes.end()));
    case kBlob:
      if (column.scale == kObjectBlobScale) return toComplexType(bytes, column, session);
      return unsupportedKind(column);
    case kClob:
      return unsupportedKind(column);
    case kIntervalYm:
    case kIntervalDt:
      return intervalValue(bytes, column);
    default:
      // ARRAY, CLASS, RECORD, SARRAY and codes without a conversion: the bytes as they came.
      return DecodedValue(std::string(bytes.begin(), bytes.end()));
  }
}

Result<std::string_view> columnText(ValueBytes bytes, DecodeSession session) {
  return decodeTextView(bytes, session.settings.charset, session.codec);
}

Result<std::string> toString(ValueBytes bytes, const Column& column, DecodeSession session) {
  const std::int32_t code = column.colType;
  if (isCharacterType(code)) return charToString(bytes, column, session);
  if (isDateTimeType(code)) return dateTimeText(bytes, column, session);
  if (isIntegerType(code)) {
    VARN_ASSIGN_OR_RETURN(std::int64_t value, readInteger(bytes, column));
    return std::to_string(value);
  }
  switch (code) {
    case kReal: {
      // Formatted as a float rather than widened first: the float nearest 0.1 prints as 0.1, but
      // as a double it would print as 0.10000000149011612.
      VARN_ASSIGN_OR_RETURN(float value, readFixed<float>(bytes, column));
      return shortestFixed(value);
    }
    case kDouble: {
      VARN_ASSIGN_OR_RETURN(double value, readFixed<double>(bytes, column));
      return shortestFixed(value);
    }
    case kDecimal: {
      VARN_ASSIGN_OR_RETURN(VarnDecimal decimal, decodeDecimal(bytes, column.prec, column.scale));
      return decimal.toString();
    }
    case kBinary:
    case kVarbinary:
      return upperHex(bytes);
    case kBlob:
    case kClob:
      return unsupportedKind(column);
    case kIntervalYm:
    case kIntervalDt:
      return intervalText(bytes, column);
    default:
      return std::string();  // composite codes and codes without a conversion
  }
}

Result<bool> toBool(ValueBytes bytes, const Column& column, DecodeSession session) {
  const std::int32_t code = column.colType;
  if (isCharacterType(code)) {
    VARN_ASSIGN_OR_RETURN(std::string text, charToString(bytes, column, session));
    return textToBool(text);
  }
  if (isIntegerType(code)) {
    VARN_ASSIGN_OR_RETURN(std::int64_t value, readInteger(bytes, column));
    return value != 0;
  }
  switch (code) {
    case kReal:
    case kDouble: {
      VARN_ASSIGN_OR_RETURN(double value, readFloating(bytes, column));
      // Compared without truncation, so 0.25 is true here although toInt32 makes it 0. NaN is true
      // as well, being unequal to zero.
      return value != 0;
    }
    case kClob:
      return unsupportedKind(column);
    default:
      return conversionError(column, "bool");
  }
}

Result<std::uint8_t> toByte(ValueBytes bytes, const Column& column, DecodeSession session) {
  return toInteger<std::uint8_t>(bytes, column, session);
}
Result<std::int8_t> toInt8(ValueBytes bytes, const Column& column, DecodeSession session) {
  return toInteger<std::int8_t>(bytes, column, session);
}
Result<std::int16_t> toInt16(ValueBytes bytes, const Column& column, DecodeSession session) {
  return toInteger<std::int16_t>(bytes, column, session);
}
Result<std::uint16_t> toUInt16(ValueBytes bytes, const Column& column, DecodeSession session) {
  return toInteger<std::uint16_t>(bytes, column, session);
}
Result<std::int32_t> toInt32(ValueBytes bytes, const Column& column, DecodeSession session) {
  return toInteger<std::int32_t>(bytes, column, session);
}
Result<std::uint32_t> toUInt32(ValueBytes bytes, const Column& column, DecodeSession session) {
  return toInteger<std::uint32_t>(bytes, column, session);
}
Result<std::int64_t> toInt64(ValueBytes bytes, const Column& column, DecodeSession session) {
  return toInteger<std::int64_t>(bytes, column, session);
}
Result<std::uint64_t> toUInt64(ValueBytes bytes, const Column& column, DecodeSession session) {
  return toInteger<std::uint64_t>(bytes, column, session);
}
Result<float> toFloat32(ValueBytes bytes, const Column& column, DecodeSession session) {
  return toFloating<float>(bytes, column, session);
}
Result<double> toFloat64(ValueBytes bytes, const Column& column, DecodeSession session) {
  return toFloating<double>(bytes, column, session);
}

Result<Bytes> toBytes(ValueBytes /*bytes*/, const Column& column, DecodeSession /*session*/) {
  if (column.colType == kBlob || column.colType == kClob) return unsupportedKind(column);
  return conversionError(column, "bytes");
}

Result<VarnDecimal> toVarnDecimal(ValueBytes bytes, const Column& column, DecodeSession session) {
  const std::int32_t code = column.colType;
  if (isCharacterType(code)) return charToDecimal(bytes, column, session);
  if (isIntegerType(code)) {
    VARN_ASSIGN_OR_RETURN(std::int64_t value, readInteger(bytes, column));
    return VarnDecimal::fromInt64(value);
  }
  switch (code) {
    case kDecimal:
      return decodeDecimal(bytes, column.prec, column.scale);
    case kReal:
    case kDouble: {
      VARN_ASSIGN_OR_RETURN(double value, readFloating(bytes, column));
      return VarnDecimal::fromFloat64(value);
    }
    case kClob:
      return unsupportedKind(column);
    default:
      return conversionError(column, "decimal");
  }
}

Result<ClientTime> toTime(ValueBytes bytes, const Column& column, DecodeSession session) {
  const std::int32_t code = column.colType;
  if (isCharacterType(code)) {
    VARN_ASSIGN_OR_RETURN(std::string text, charToString(bytes, column, session));
    return datetime::toTimeFromString(text, session.settings.localTimezone);
  }
  if (isDateTimeType(code)) return dateTimeToTime(bytes, column, session.settings);
  if (code == kClob) return unsupportedKind(column);
  return conversionError(column, "time");
}

// Lets the column decide the result type as getColumnData does, but by the rules of the typed
// accessors: text comes from charToString, BIT gives a bool whatever the type name, DECIMAL gives
// a VarnDecimal instead of text, and a code with no conversion is an error instead of raw bytes.
Result<DecodedValue> toObject(ValueBytes bytes, const Column& column, DecodeSession session) {
  const std::int32_t code = column.colType;
  if (isCharacterType(code)) return widen(charToString(bytes, column, session));
  if (isDateTimeType(code)) return widen(dateTimeToTime(bytes, column, session.settings));
  if (isIntervalType(code)) return intervalValue(bytes, column);
  if (needsOwnCodec(column)) return unsupportedKind(column);
  switch (code) {
    case kBit:
    case kBoolean: {
      VARN_ASSIGN_OR_RETURN(std::uint8_t b, readFixed<std::uint8_t>(bytes, column));
      return DecodedValue(b != 0);
    }
    case kTinyint:
      return widen(readFixed<std::uint8_t>(bytes, column));
    case kSmallint:
      return widen(readFixed<std::int16_t>(bytes, column));
    case kInt:
      return widen(readFixed<std::int32_t>(bytes, column));
    case kBigint:
      return widen(readFixed<std::int64_t>(bytes, column));
    case kDecimal:
      return widen(
          decToDecimal(bytes, column.prec, column.scale, session.settings.compatibleMode == 1));
    case kReal:
      return widen(readFixed<float>(bytes, column));
    case kDouble:
      return widen(readFixed<double>(bytes, column));
    case kBinary:
    case kVarbinary:
      return DecodedValue(Bytes(bytes.begin(), bytes.end()));
    default:
      return conversionError(column, "object");
  }
}

Result<DecodedValue> toComplexType(ValueBytes /*bytes*/, const Column& column,
                                   DecodeSession /*session*/) {
  if ((column.colType == kBlob && column.scale == kObjectBlobScale) || column.colType == kArray ||
      column.colType == kClass || column.colType == kSarray) {
    return unsupported(column, "composite value");
  }
  return conversionError(column, "composite value");
}

Result<std::string> charToString(ValueBytes bytes, const Column& column, DecodeSession session) {
  if (column.colType == kClob) return unsupportedKind(column);
  const std::string_view charset = session.settings.serverEncoding;
  // A precision of zero or less gives width 0, which turns padding off because no size is below 0.
  // The sign is tested before the cast, since a negative precision cast to size_t would be huge
  // and end up as the 65,535 cap.
  const std::size_t width =
      column.prec > 0 ? std::min(static_cast<std::size_t>(column.prec), kMaxPaddedLength) : 0;
  // Padding counts bytes, not characters, and comes before decoding: the bytes of "AB" in a
  // FIXED_CHAR of precision 5 are followed by three spaces. A value as long as the width or longer
  // is left whole.
  if (column.colType == kFixedChar && bytes.size() < width) {
    Bytes padded(bytes.begin(), bytes.end());
    padded.resize(width, ' ');
    return decodeText(padded, charset, session.codec);
  }
  return decodeText(bytes, charset, session.codec);
}

// The text is read in place inside its result: moving it out trips a false GCC 12
// maybe-uninitialized warning at -O3.
Result<double> charToFloat64(ValueBytes bytes, const Column& column, DecodeSession session) {
  const Result<std::string> text = charToString(bytes, column, session);
  if (!text.ok()) return text.error();
  return parseFloat64(*text);
}

Result<VarnDecimal> charToDecimal(ValueBytes bytes, const Column& column, DecodeSession session) {
  const Result<std::string> text = charToString(bytes, column, session);
  if (!text.ok()) return text.error();
  return VarnDecimal::fromString(*text);
}

Result<std::int64_t> binaryToInt64(ValueBytes bytes, const Column& column) {
  if (column.colType == kBlob) return unsupportedKind(column);
  constexpr std::size_t kWidth = sizeof(std::int64_t);
  // More than eight bytes are accepted as long as the extra leading ones are zero: 00 followed by
  // eight bytes is read from those eight, while 01 followed by eight bytes fails.
  if (bytes.size() > kWidth) {
    for (std::uint8_t b : bytes.first(bytes.size() - kWidth)) {
      if (b != 0) {
        return errors::RUZE_DATA_CONVERTION_ERROR.raise(
            fmt::format("\t{} bytes do not fit a 64-bit integer", bytes.size()));
      }
    }
    bytes = bytes.last(kWidth);
  }
  // The first byte is the most significant, the opposite of readFixed: 01 02 gives 258. Short
  // values are not sign-extended, so a single FF is 255, while eight of them give -1, and no bytes
  // give 0.
  std::uint64_t bits = 0;
  for (std::uint8_t b : bytes) bits = bits << 8 | b;
  return static_cast<std::int64_t>(bits);
}

// Compatible mode passes -1 for both in place of the column's precision and scale. toFloating and
// toObject come through here, while getColumnData, toString and toVarnDecimal hand the column's
// own values to decodeDecimal.
Result<VarnDecimal> decToDecimal(ValueBytes bytes, std::int32_t prec, std::int32_t scale,
                                 bool compatible) {
  return compatible ? decodeDecimal(bytes, -1, -1) : decodeDecimal(bytes, prec, scale);
}

// Without a precision argument std::to_chars writes digits that read back as the same value, and
// the fixed format keeps the text free of an exponent: 1e21 gives a 1 and 21 zeros.
std::string shortestFixed(double value) {
  char text[400];  // the longest fixed form of a double is about 330 characters
  auto [end, ec] = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(text, end) : fmt::format("{}", value);
}

// A separate overload, because the digits needed to read a float back are fewer than for the same
// value as a double.
std::string shortestFixed(float value) {
  char text[100];
  auto [end, ec] = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(text, end) : fmt::format("{}", value);
}

std::string upperHex(ValueBytes bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  // Two digits for each byte, high half first and without a prefix, so the bytes 0A FF give "0AFF"
  // and no bytes give empty text.
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// Does not fail: text other than "1" or "true" in some letter case is false, so "yes" and "2" are
// false too. Trimming first keeps the spaces charToString adds to a FIXED_CHAR from changing the
// answer.
bool textToBool(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed == "0") return false;
  if (trimmed == "1") return true;
  return equalsIgnoreCase(trimmed, "true");
}

}  // namespace varn::types
