// The server's data-type numbers and the groups the value codecs dispatch on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn::types {

// Type codes as they travel in column and parameter descriptors.
inline constexpr std::int32_t kChar = 0;
inline constexpr std::int32_t kFixedChar = 1;
inline constexpr std::int32_t kVarchar = 2;
inline constexpr std::int32_t kBit = 3;
inline constexpr std::int32_t kTinyint = 5;
inline constexpr std::int32_t kSmallint = 6;
inline constexpr std::int32_t kInt = 7;
inline constexpr std::int32_t kBigint = 8;
inline constexpr std::int32_t kDecimal = 9;
inline constexpr std::int32_t kReal = 10;
inline constexpr std::int32_t kDouble = 11;
inline constexpr std::int32_t kBlob = 12;
inline constexpr std::int32_t kBoolean = 13;
inline constexpr std::int32_t kDate = 14;
inline constexpr std::int32_t kTime = 15;
inline constexpr std::int32_t kDatetime = 16;
inline constexpr std::int32_t kBinary = 17;
inline constexpr std::int32_t kVarbinary = 18;
inline constexpr std::int32_t kClob = 19;
inline constexpr std::int32_t kIntervalYm = 20;
inline constexpr std::int32_t kIntervalDt = 21;
inline constexpr std::int32_t kTimeTz = 22;
inline constexpr std::int32_t kDatetimeTz = 23;
inline constexpr std::int32_t kDatetime2 = 26;
inline constexpr std::int32_t kDatetime2Tz = 27;
// The type of a NULL parameter value.
inline constexpr std::int32_t kNull = 28;
// A parameter whose type the server leaves open.
inline constexpr std::int32_t kUnknown = 54;
inline constexpr std::int32_t kArray = 117;
inline constexpr std::int32_t kClass = 119;
inline constexpr std::int32_t kCursor = 120;
inline constexpr std::int32_t kRecord = 121;
inline constexpr std::int32_t kSarray = 122;

// The scale that marks a BLOB column as a composite object kept in a large object.
inline constexpr std::int32_t kObjectBlobScale = 5;

constexpr bool isCharacterType(std::int32_t code) {
  return code == kChar || code == kFixedChar || code == kVarchar;
}

constexpr bool isDateTimeType(std::int32_t code) {
  return code == kDate || code == kTime || code == kDatetime || code == kTimeTz ||
         code == kDatetimeTz || code == kDatetime2 || code == kDatetime2Tz;
}

constexpr bool isBinaryType(std::int32_t code) {
  return code == kBinary || code == kVarbinary;
}

constexpr bool isIntervalType(std::int32_t code) {
  return code == kIntervalYm || code == kIntervalDt;
}

// ARRAY, CLASS, RECORD, SARRAY, and a BLOB whose scale marks an object.
constexpr bool isCompositeType(std::int32_t code, std::int32_t scale) {
  return code == kArray || code == kClass || code == kRecord || code == kSarray ||
         (code == kBlob && scale == kObjectBlobScale);
}

constexpr bool isFixedNumericType(std::int32_t code) {
  return code == kBit || code == kTinyint || code == kSmallint || code == kInt || code == kBigint ||
         code == kReal || code == kDouble || code == kBoolean;
}

// Bytes a value of a fixed-width numeric type occupies; 0 for every other code.
constexpr std::size_t fixedWidth(std::int32_t code) {
  switch (code) {
    case kBit:
    case kTinyint:
    case kBoolean:
      return 1;
    case kSmallint:
      return 2;
    case kInt:
    case kReal:
      return 4;
    case kBigint:
    case kDouble:
      return 8;
    default:
      return 0;
  }
}

}  // namespace varn::types
