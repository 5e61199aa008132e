// Which Varn type a result column or parameter has: SQLite declared types mapped to type codes with
// precision and scale, as column descriptors carry them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varn::server {

// Type codes of the wire protocol used by varnlite's columns.
namespace typecode {
inline constexpr std::int32_t kChar = 0;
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
inline constexpr std::int32_t kTimeTz = 22;
inline constexpr std::int32_t kDatetimeTz = 23;
}  // namespace typecode

struct ColumnType {
  std::int32_t code = typecode::kVarchar;
  std::int32_t precision = 8188;
  std::int32_t scale = 0;
  std::string typeName = "VARCHAR";  // the server's own name, sent beside the code
  bool operator==(const ColumnType&) const = default;
};

// Kinds of value a column's cells are converted to.
enum class CellKind { Integer, Float, Decimal, Text, Binary, DateTime };
CellKind cellKindOf(std::int32_t code);

// Maps a declared column type ("VARCHAR(20)", "DECIMAL(10,2)", "TIMESTAMP(3) WITH TIME ZONE"...).
// Unknown names fall back on SQLite's affinity rules, so every declaration has an answer.
ColumnType mapDeclaredType(std::string_view declared);

// The type of an expression column, which has no declaration, from SQLite's storage class of its
// values (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL).
ColumnType typeOfStorageClass(int storageClass);

}  // namespace varn::server
