/*
 * Turns client values into the bytes sent for a target column, one entry function per kind of
 * client value, with the column's type code choosing the branch. Text is parsed and then mostly
 * handed on: integers to fromInt64, REAL and DOUBLE to fromFloat64, intervals to fromInterval, so
 * the checks made there cover text as well. Character output meets in sessionText, which converts
 * through the session's codec; only raw bytes written as hexadecimal digits bypass it. Integer
 * values pass checkRange before they are narrowed, because the byte writers below cast without
 * looking. A pair of value and type with no encoding ends in a conversion error, and a number too
 * large for its type in an overflow error.
 */
#include "driver/types/value_encode.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>

#include "driver/errors.h"
#include "driver/types/composite/object_image.h"
#include "driver/types/date_format.h"
#include "driver/types/datetime.h"
#include "driver/types/type_codes.h"
#include "driver/types/varn_timestamp.h"
#include "driver/util/little_endian.h"
#include "driver/util/strings.h"

namespace varn::types {
namespace {

// Bits a number text is read with for integer and float targets: every 64-bit integer is exact.
constexpr mpfr_prec_t kTextFloatBits = 64;
// For DECIMAL targets: enough for the 40 digits a decimal holds, so none of them is rounded off.
constexpr mpfr_prec_t kTextDecimalBits = 160;
// The largest magnitude a REAL parameter takes.
constexpr double kRealLimit = 3.3999999521443642e38;
// The two halves of a "directory:name" text are limited separately, counted in bytes and not in
// characters.
constexpr std::size_t kMaxBFileDirectory = 128;
constexpr std::size_t kMaxBFileName = 256;

// For a pairing the switch has no branch for, and for values with no counterpart in the target;
// overflow() is for numbers that are merely too large.
Error conversion(std::string_view kind, const Column& column) {
  return errors::RUZE_DATA_CONVERTION_ERROR.raise(
      fmt::format("\t{} to type {}", kind, column.colType));
}

Error overflow(std::string_view value, std::int32_t code) {
  return errors::RUZE_DATA_OVERFLOW.raise(fmt::format("\t{} does not fit type {}", value, code));
}

// CLOB counts as text here, so numbers, times and intervals reach it through sessionText, which
// then applies the large-object rule.
bool isTextTarget(std::int32_t code) {
  return isCharacterType(code) || code == kClob;
}

struct IntegerRange {
  std::int64_t low;
  std::int64_t high;
};

// nullopt means the code has no integer limits, which the checkRange overloads treat as a pass and
// not as an error.
std::optional<IntegerRange> integerRange(std::int32_t code) {
  switch (code) {
    case kTinyint:
      return IntegerRange{std::numeric_limits<std::int8_t>::min(),
                          std::numeric_limits<std::int8_t>::max()};
    case kSmallint:
      return IntegerRange{std::numeric_limits<std::int16_t>::min(),
                          std::numeric_limits<std::int16_t>::max()};
    case kInt:
      return IntegerRange{std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max()};
    case kBigint:
      return IntegerRange{std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max()};
    default:
      return std::nullopt;
  }
}

EncodedValue inRow(Bytes bytes) {
  return EncodedValue{std::move(bytes), false, nullptr};
}

// A value of exactly kOffRowThreshold bytes already goes off row. The size is read before the
// bytes are moved away.
EncodedValue largeObject(Bytes bytes) {
  const bool offRow = bytes.size() >= kOffRowThreshold;
  return EncodedValue{std::move(bytes), offRow, nullptr};
}

// The width of T alone decides the byte count: 258 as a 16-bit value gives 02 01, as a 32-bit
// value 02 01 00 00.
template <std::integral T>
Bytes littleEndian(T value) {
  Bytes bytes(sizeof(T));
  protocol::storeLittleEndian<T>(bytes.data(), value);
  return bytes;
}

// The value must already have passed checkRange for the same code: the casts drop high bits
// silently, so 300 as TINYINT would become 44. Codes other than the three narrow ones get the full
// 8 bytes.
Bytes integerBytes(std::int64_t value, std::int32_t code) {
  switch (code) {
    case kTinyint:
      return {static_cast<std::uint8_t>(value)};
    case kSmallint:
      return littleEndian(static_cast<std::int16_t>(value));
    case kInt:
      return littleEndian(static_cast<std::int32_t>(value));
    default:
      return littleEndian(value);
  }
}

// The value must lie within the REAL range before this cast. The bit pattern is stored as an
// integer, so 1.0 becomes 00 00 80 3F.
Bytes realBytes(double value) {
  return littleEndian(std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}

Bytes doubleBytes(double value) {
  return littleEndian(std::bit_cast<std::uint64_t>(value));
}

// UTF-8 to the session character set; CLOB texts follow the large-object rule.
Result<EncodedValue> sessionText(std::string_view utf8, const Column& column,
                                 EncodeSession session) {
  VARN_ASSIGN_OR_RETURN(std::string_view encoded,
                        session.codec.encode(utf8, session.settings.charset));
  // The encoded view is copied into bytes that the result owns. For a CLOB the threshold therefore
  // applies to the size after conversion, not to that of the UTF-8 text.
  Bytes bytes(encoded.begin(), encoded.end());
  return column.colType == kClob ? largeObject(std::move(bytes)) : inRow(std::move(bytes));
}

// NaN is a conversion error since no number corresponds to it, while an infinity is reported as an
// overflow with its sign.
Status checkFinite(double value, std::int32_t code) {
  if (std::isnan(value)) {
    return errors::RUZE_DATA_CONVERTION_ERROR.raise(fmt::format("\tNaN to type {}", code));
  }
  if (std::isinf(value)) return overflow(value < 0 ? "-Inf" : "+Inf", code);
  return okStatus();
}

// Takes the Result itself so that callers can pass the outcome of newDecimal straight in; its
// error is returned unchanged.
Result<EncodedValue> encodeDecimalValue(Result<VarnDecimal> decimal) {
  if (!decimal.ok()) return decimal.error();
  VARN_ASSIGN_OR_RETURN(Bytes bytes, encodeDecimal(*decimal));
  return inRow(std::move(bytes));
}

// A number in text as a binary float of `bits`; NaN and infinities are not numbers here.
Result<BigFloat> parseNumber(std::string_view text, mpfr_prec_t bits) {
  BigFloat value(bits);
  // The copy supplies the terminating zero that mpfr_set_str needs and a string_view lacks. The
  // call returns nonzero unless the whole string is a number, so "12abc" fails, but it does accept
  // "nan" and "inf", hence the extra mpfr_number_p test.
  const std::string trimmed(trim(text));
  if (trimmed.empty() || mpfr_set_str(value.get(), trimmed.c_str(), 10, MPFR_RNDN) != 0 ||
      !mpfr_number_p(value.get())) {
    return errors::RUZE_DATA_CONVERTION_ERROR.raise(fmt::format("\t\"{}\" is no number", text));
  }
  return value;
}

// Text is rounded where fromFloat64 truncates: "2.5" gives 3 and "-2.5" gives -3. The narrower
// limits are checked by fromInt64 after rounding, so "127.4" fits a TINYINT and "127.5" becomes
// 128 and overflows.
Result<EncodedValue> textToInteger(std::string_view text, const Column& column,
                                   EncodeSession session) {
  VARN_ASSIGN_OR_RETURN(BigFloat value, parseNumber(text, kTextFloatBits));
  mpfr_round(value.get(), value.get());  // half away from zero
  // Must come before mpfr_get_si, which clamps a value outside long to the nearest limit instead
  // of reporting it.
  if (!mpfr_fits_slong_p(value.get(), MPFR_RNDN)) return overflow(trim(text), column.colType);
  static_assert(sizeof(long) == sizeof(std::int64_t));
  return fromInt64(mpfr_get_si(value.get(), MPFR_RNDN), column, session);
}

// DECIMAL is built directly from the wide float, since a detour through double would keep only
// about 17 digits. REAL and DOUBLE do take that detour, and a text such as "1e400" becomes
// infinite there and is refused by fromFloat64.
Result<EncodedValue> textToFractional(std::string_view text, const Column& column,
                                      EncodeSession session) {
  if (column.colType == kDecimal) {
    VARN_ASSIGN_OR_RETURN(BigFloat value, parseNumber(text, kTextDecimalBits));
    return encodeDecimalValue(VarnDecimal::newDecimal(value, column.prec, column.scale));
  }
  VARN_ASSIGN_OR_RETURN(BigFloat value, parseNumber(text, kTextFloatBits));
  return fromFloat64(value.toDouble(), column, session);
}

Result<EncodedValue> textToDateTime(std::string_view text, const Column& column,
                                    EncodeSession session) {
  const SessionSettings& settings = session.settings;
  const std::string& pattern = sessionPattern(settings.patterns, column.colType);
  // Without a session pattern for this type the text goes to encodeByString. With one, the text is
  // parsed into fields by that pattern and the session's date language, and the fields are then
  // encoded using both time zones.
  if (pattern.empty()) {
    VARN_ASSIGN_OR_RETURN(Bytes bytes, datetime::encodeByString(text, settings, column));
    return inRow(std::move(bytes));
  }
  VARN_ASSIGN_OR_RETURN(DateTimeFields fields,
                        datefmt::parse(text, pattern, settings.patterns.oracleDateLanguage));
  VARN_ASSIGN_OR_RETURN(
      Bytes bytes, datetime::encode(fields, settings.localTimezone, settings.dbTimezone, column));
  return inRow(std::move(bytes));
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHexDigit accepted. The order of the tests matters: in ASCII the
// digits come before the upper-case letters and those before the lower-case ones.
std::uint8_t hexValue(char c) {
  if (c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return static_cast<std::uint8_t>(c - 'a' + 10);
}

}  // namespace

// Codes without integer limits pass unchecked.
Status checkRange(std::int64_t value, std::int32_t code) {
  const auto range = integerRange(code);
  if (range && (value < range->low || value > range->high)) {
    return overflow(std::to_string(value), code);
  }
  return okStatus();
}

// Compares the value before its fraction is cut off, so 127.5 is too large for a TINYINT although
// it would truncate to 127. NaN is handled first because its comparisons are all false and would
// let it through the REAL test.
Status checkRange(double value, std::int32_t code) {
  if (std::isnan(value)) return checkFinite(value, code);
  if (code == kReal) {
    if (value < -kRealLimit || value > kRealLimit) return overflow(shortestFixed(value), code);
    return okStatus();
  }
  const auto range = integerRange(code);
  if (!range) return okStatus();
  // 2^63 itself has no BIGINT: the top bound is exclusive there, where the float cannot say
  // 2^63 - 1.
  const bool fits = value >= static_cast<double>(range->low) &&
                    (code == kBigint ? value < 0x1p63 : value <= static_cast<double>(range->high));
  return fits ? okStatus() : overflow(shortestFixed(value), code);
}

// REAL is judged on the double value, the integer types on the same toBigInt result that
// fromDecimal later stores.
Status checkRange(const VarnDecimal& value, std::int32_t code) {
  if (code == kReal) return checkRange(value.toFloat64(), code);
  const auto range = integerRange(code);
  if (!range) return okStatus();
  const mpz_class integer = value.toBigInt();
  // The casts pick the long overloads, as mpz_class has none for long long. They lose nothing
  // because long is asserted to be as wide as int64 in textToInteger.
  if (integer < static_cast<long>(range->low) || integer > static_cast<long>(range->high)) {
    return overflow(value.toString(), code);
  }
  return okStatus();
}

Result<EncodedValue> fromInt64(std::int64_t value, const Column& column, EncodeSession session) {
  const std::int32_t code = column.colType;
  if (isTextTarget(code)) return sessionText(std::to_string(value), column, session);
  switch (code) {
    case kBit:
    case kBoolean:
      // Tests against zero instead of casting, so 256 is stored as 1 and not as its low byte 0.
      return inRow({static_cast<std::uint8_t>(value != 0)});
    case kTinyint:
    case kSmallint:
    case kInt:
    case kBigint:
      VARN_TRY(checkRange(value, code));
      return inRow(integerBytes(value, code));
    case kDecimal:
      return encodeDecimalValue(
          VarnDecimal::newDecimal(mpz_class(static_cast<long>(value)), column.prec, column.scale));
    case kReal:
      // No range check is needed: the largest 64-bit magnitude, about 9.2e18, is far inside the
      // REAL limit. Digits beyond the float's precision are rounded off.
      return inRow(realBytes(static_cast<double>(value)));
    case kDouble:
      return inRow(doubleBytes(static_cast<double>(value)));
    case kBlob:
    case kBinary:
    case kVarbinary:
      return inRow(toBinary(value, column.prec));
    case kDate:
    case kTime:
    case kDatetime:
    case kDatetime2: {
      // Date and time types take an integer only if it fits 32 bits; a larger one is an overflow
      // before toDate sees it.
      VARN_TRY(checkRange(value, kInt));
      VARN_ASSIGN_OR_RETURN(Bytes bytes, datetime::toDate(value, session.settings, column));
      return inRow(std::move(bytes));
    }
    default:
      return conversion("integer", column);
  }
}

Result<EncodedValue> fromBool(bool value, const Column& column, EncodeSession session) {
  const std::int32_t code = column.colType;
  // Binary targets get a single byte here. Going through fromInt64 would produce a big-endian
  // integer of up to 8 bytes.
  if (code == kBlob || isBinaryType(code)) return inRow({static_cast<std::uint8_t>(value)});
  if (isTextTarget(code) || isFixedNumericType(code) || code == kDecimal) {
    return fromInt64(value ? 1 : 0, column, session);
  }
  return conversion("bool", column);
}

Result<EncodedValue> fromFloat32(float value, const Column& column, EncodeSession session) {
  if (isTextTarget(column.colType)) {
    VARN_TRY(checkFinite(value, column.colType));
    // Uses the float overload before any widening: 0.1f gives "0.1", whereas the widened double
    // would print as 0.10000000149011612.
    return sessionText(shortestFixed(value), column, session);
  }
  // Widening is exact: every other target sees the same number.
  return fromFloat64(static_cast<double>(value), column, session);
}

Result<EncodedValue> fromFloat64(double value, const Column& column, EncodeSession session) {
  const std::int32_t code = column.colType;
  if (isTextTarget(code)) {
    VARN_TRY(checkFinite(value, code));
    return sessionText(shortestFixed(value), column, session);
  }
  switch (code) {
    case kBit:
    case kBoolean:
      return inRow({static_cast<std::uint8_t>(value != 0)});
    case kTinyint:
    case kSmallint:
    case kInt:
    case kBigint:
      // Also rejects NaN and infinities, so the cast below is always defined. What passes is cut
      // toward zero: 2.9 gives 2 and -2.9 gives -2.
      VARN_TRY(checkRange(value, code));
      return inRow(integerBytes(static_cast<std::int64_t>(std::trunc(value)), code));
    case kDecimal:
      VARN_TRY(checkFinite(value, code));
      return encodeDecimalValue(
          VarnDecimal::newDecimal(BigFloat(value), column.prec, column.scale));
    case kReal:
      // Runs before checkRange so that an infinity is reported as "+Inf" or "-Inf".
      VARN_TRY(checkFinite(value, code));
      VARN_TRY(checkRange(value, code));
      return inRow(realBytes(value));
    case kDouble:
      VARN_TRY(checkFinite(value, code));
      return inRow(doubleBytes(value));
    default:
      return conversion("float", column);
  }
}

Result<EncodedValue> fromDecimal(const VarnDecimal& value, const Column& column,
                                 EncodeSession session) {
  const std::int32_t code = column.colType;
  // The exact digits: a text through a binary float would lose those past the 19th.
  if (isTextTarget(code)) return sessionText(value.toString(), column, session);
  switch (code) {
    case kBit:
    case kBoolean:
      // The sign is nonzero for a fraction too, so 0.5 is stored as 1; testing the integer part
      // would give 0.
      return inRow({static_cast<std::uint8_t>(value.sign() != 0)});
    case kTinyint:
    case kSmallint:
    case kInt:
    case kBigint:
      VARN_TRY(checkRange(value, code));
      // get_si returns only the low bits of an integer that does not fit, so it relies on the
      // check just above.
      return inRow(integerBytes(value.toBigInt().get_si(), code));
    case kDecimal: {
      VARN_ASSIGN_OR_RETURN(Bytes bytes, encodeDecimal(value));
      return inRow(std::move(bytes));
    }
    case kReal:
      VARN_TRY(checkRange(value, code));
      return inRow(realBytes(value.toFloat64()));
    case kDouble:
      return inRow(doubleBytes(value.toFloat64()));
    default:
      return conversion("decimal", column);
  }
}

Result<EncodedValue> fromString(std::string_view text, const Column& column,
                                EncodeSession session) {
  const std::int32_t code = column.colType;
  if (isCharacterType(code)) {
    // Only columns marked as file locators must hold a "directory:name" text; other character
    // columns take the text as it is.
    if (column.mask == ColumnMask::kFileLocator && !isValidBFileStr(text)) {
      return errors::RUZE_INVALID_BFILE_STR.raise(fmt::format("\t{}", text));
    }
    return sessionText(text, column, session);
  }
  if (isDateTimeType(code)) return textToDateTime(text, column, session);
  switch (code) {
    case kBit:
    case kBoolean:
      // Text that is not recognised as true is stored as 0; there is no error path here.
      return inRow({static_cast<std::uint8_t>(textToBool(text))});
    case kTinyint:
    case kSmallint:
    case kInt:
    case kBigint:
      return textToInteger(text, column, session);
    case kDecimal:
    case kReal:
    case kDouble:
      return textToFractional(text, column, session);
    case kBlob:
      // The large-object threshold is compared with the decoded bytes, about half the length of
      // the hexadecimal text.
      return largeObject(hexToBytes(text));
    case kBinary:
    case kVarbinary:
      return inRow(hexToBytes(text));
    case kClob:
      return sessionText(text, column, session);
    case kIntervalYm: {
      VARN_ASSIGN_OR_RETURN(VarnIntervalYM value, newVarnIntervalYMByString(text));
      // The parsed value's type selects the overload, which then applies the column's scale when
      // encoding.
      return fromInterval(value, column, session);
    }
    case kIntervalDt: {
      VARN_ASSIGN_OR_RETURN(VarnIntervalDT value, newVarnIntervalDTByString(text));
      return fromInterval(value, column, session);
    }
    default:
      return conversion("text", column);
  }
}

namespace {

// Shared by both interval kinds. ownCode is the one interval type the value may be stored as, so a
// year-month value sent to a day-time column is a conversion error.
template <typename Interval>
Result<EncodedValue> encodeInterval(const Interval& value, std::int32_t ownCode,
                                    const Column& column, EncodeSession session) {
  if (isTextTarget(column.colType)) return sessionText(value.toString(), column, session);
  if (column.colType != ownCode) return conversion("interval", column);
  VARN_ASSIGN_OR_RETURN(Bytes bytes, value.encode(column.scale));
  return inRow(std::move(bytes));
}

}  // namespace

Result<EncodedValue> fromInterval(const VarnIntervalYM& value, const Column& column,
                                  EncodeSession session) {
  return encodeInterval(value, kIntervalYm, column, session);
}

Result<EncodedValue> fromInterval(const VarnIntervalDT& value, const Column& column,
                                  EncodeSession session) {
  return encodeInterval(value, kIntervalDt, column, session);
}

Result<EncodedValue> fromBytes(std::span<const std::uint8_t> bytes, const Column& column,
                               EncodeSession /*session*/) {
  const std::int32_t code = column.colType;
  // Whether a type is composite depends on the scale as well as the code, so this is settled
  // before the branches that look at the code alone.
  if (isCompositeType(code, column.scale)) {
    if (!column.typeDescriptor) return conversion("bytes without type descriptor", column);
    // Bytes for a composite parameter are an object image of the parameter's own type.
    VARN_ASSIGN_OR_RETURN(Bytes layout, objectImageLayout(bytes, *column.typeDescriptor));
    return inRow(std::move(layout));
  }
  // Hexadecimal digits are the same bytes in every supported character set.
  if (isCharacterType(code)) {
    const std::string hex = upperHex(bytes);
    return inRow(Bytes(hex.begin(), hex.end()));
  }
  switch (code) {
    case kBlob:
      return largeObject(Bytes(bytes.begin(), bytes.end()));
    case kBinary:
    case kVarbinary:
      return inRow(Bytes(bytes.begin(), bytes.end()));
    case kClob: {
      // Each byte becomes two digits, and the large-object rule sees that doubled size.
      const std::string hex = upperHex(bytes);
      return largeObject(Bytes(hex.begin(), hex.end()));
    }
    default:
      return conversion("bytes", column);
  }
}

Result<EncodedValue> fromTime(const ClientTime& time, const Column& column, EncodeSession session) {
  const std::int32_t code = column.colType;
  if (isTextTarget(code)) return sessionText(timeText(time), column, session);
  if (isDateTimeType(code)) {
    VARN_ASSIGN_OR_RETURN(Bytes bytes, datetime::encodeByTime(time, session.settings, column));
    return inRow(std::move(bytes));
  }
  return conversion("time", column);
}

// Writes the integer big-endian, unlike the little-endian numeric types. A precision of 1 to 7
// keeps that many low-order bytes, so 258 with precision 2 gives 01 02 and with precision 1 just
// 02; higher bytes are dropped without an error. Other precisions keep all 8.
Bytes toBinary(std::int64_t value, std::int32_t prec) {
  const auto bits = static_cast<std::uint64_t>(value);
  Bytes bytes(8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  }
  if (prec > 0 && prec < 8) bytes.erase(bytes.begin(), bytes.end() - prec);
  return bytes;
}

Bytes hexToBytes(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  // One character that is not a hexadecimal digit makes the whole text count as raw bytes, so
  // "xyz" yields its three characters and no error.
  for (char c : text) {
    if (!isHexDigit(c)) return Bytes(text.begin(), text.end());
  }
  Bytes bytes;
  bytes.reserve(text.size() / 2 + 1);
  std::size_t i = 0;
  // An odd number of digits is read as if a zero stood in front: "1A3" gives 01 A3. Afterwards an
  // even number remains, which keeps text[i + 1] inside the text.
  if (text.size() % 2 != 0) bytes.push_back(hexValue(text[i++]));
  for (; i < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(hexValue(text[i]) << 4 | hexValue(text[i + 1])));
  }
  return bytes;
}

// Needs exactly one colon. Only the lengths of the two halves are limited; nothing tests whether
// either is empty.
bool isValidBFileStr(std::string_view text) {
  const std::vector<std::string_view> parts = split(trim(text), ':');
  return parts.size() == 2 && parts[0].size() <= kMaxBFileDirectory &&
         parts[1].size() <= kMaxBFileName;
}

std::string timeText(const ClientTime& time) {
  int digits = 0;
  // Finds the fewest fractional digits that show the nanoseconds exactly: 120000000 ends in seven
  // zeros, leaving 2 digits. Zero must be kept out of the loop, which would never end since 0 % 10
  // stays 0; a whole second gets no fraction.
  if (time.nanos != 0) {
    digits = 9;
    for (std::int32_t n = time.nanos; n % 10 == 0; n /= 10) --digits;
  }
  return datetime::defaultText(datetime::toDTFromTime(time), kDatetimeTz, digits);
}

}  // namespace varn::types
