// Which Varn type a result column or parameter has: SQLite declared types mapped to type codes with
// precision and scale, as column descriptors carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/types/type_codes.h"

namespace varn::server {

struct ColumnType {
  std::int32_t code = types::kVarchar;
  std::int32_t precision = 8188;
  std::int32_t scale = 0;
  std::string typeName = "VARCHAR";  // the server's own name, sent beside the code
  bool operator==(const ColumnType&) const = default;
};

// A word added to declared DECIMAL types so that SQLite gives the column no affinity and keeps
// decimal texts whole (see keepDecimalsExact in sql_gate.h); mapDeclaredType ignores it.
inline constexpr std::string_view kExactDecimalMark = "EXACT_BLOB";

// Kinds of value a column's cells are converted to.
enum class CellKind { Integer, Float, Decimal, Text, Binary, DateTime };
CellKind cellKindOf(std::int32_t code);

struct IntegerRange {
  std::int64_t lo, hi;
};
// The values an integer type holds (BIT and BOOLEAN: 0 and 1).
IntegerRange integerRange(std::int32_t code);

// A declared type taken apart: "NUMERIC ( 10 , 2 ) WITH TIME ZONE" is "NUMERIC WITH TIME ZONE"
// (upper case, inner blanks collapsed, the decimal mark dropped), 10 and 2.
struct DeclaredType {
  std::string base;
  std::optional<int> precision;
  std::optional<int> scale;
};
DeclaredType splitDeclaredType(std::string_view declared);

// Maps a declared column type ("VARCHAR(20)", "DECIMAL(10,2)", "TIMESTAMP(3) WITH TIME ZONE"...).
// The built-in composite types (composite_types.h) map to their own codes, named by the type.
// Unknown names fall back on SQLite's affinity rules, so every declaration has an answer.
ColumnType mapDeclaredType(std::string_view declared);

// The type of an expression column, which has no declaration, from SQLite's storage class of its
// values (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL).
ColumnType typeOfStorageClass(int storageClass);

}  // namespace varn::server
