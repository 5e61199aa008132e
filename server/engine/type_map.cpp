/*
 * Works out a column's type in two ways: from the text of its declaration or from the SQLite
 * storage class of its values. mapDeclaredType has splitDeclaredType separate the name from the
 * numbers, then tries known names, composite types and finally substrings of the name, and the
 * first match decides. The resulting code can then be given to cellKindOf and integerRange, which
 * say how values of that type are converted and bounded. Nothing here keeps state, so the
 * functions can be called in any order.
 */
#include "server/engine/type_map.h"

#include <sqlite3.h>

#include <limits>
#include <optional>

#include "driver/util/strings.h"
#include "server/engine/composite_types.h"

namespace varn::server {
namespace {

// The largest signed 32-bit value: the precision of CLOB and BLOB, and the upper bound that lets
// splitDeclaredType cast a parsed number to int without loss.
constexpr std::int32_t kUnbounded = 2147483647;

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

}  // namespace

// Text inside parentheses goes to `args` and the rest to the base name, even after the closing
// one: "TIMESTAMP(3) WITH TIME ZONE" gives "TIMESTAMP WITH TIME ZONE" and 3.
DeclaredType splitDeclaredType(std::string_view declared) {
  DeclaredType d;
  std::string args;
  bool inArgs = false;
  for (char c : declared) {
    if (c == '(') {
      inArgs = true;
    } else if (c == ')') {
      inArgs = false;
    } else if (inArgs) {
      args += c;
    } else {
      d.base += c;
    }
  }
  std::string collapsed;
  std::string upper = toUpper(d.base);
  for (auto word : split(upper, ' ')) {
    // Runs of blanks give empty words. The mark has to go too: left in, "DECIMAL EXACT_BLOB" would
    // miss the DECIMAL names and match the BLOB substring rule.
    if (word.empty() || word == kExactDecimalMark) continue;
    if (!collapsed.empty()) collapsed += ' ';
    collapsed += word;
  }
  d.base = std::move(collapsed);
  auto parts = split(args, ',');
  // An argument that is no number, negative or too large counts as not given, so mapDeclaredType's
  // defaults apply.
  auto number = [](std::string_view s) -> std::optional<int> {
    auto n = parseInt64(trim(s));
    if (!n || *n < 0 || *n > kUnbounded) return std::nullopt;
    return static_cast<int>(*n);
  };
  if (!args.empty() && !parts.empty()) d.precision = number(parts[0]);
  if (parts.size() > 1) d.scale = number(parts[1]);
  return d;
}

namespace {

// The scale comes last here, unlike in ColumnType, so that types without one can omit it.
ColumnType fixed(std::int32_t code, std::int32_t precision, std::string name,
                 std::int32_t scale = 0) {
  return ColumnType{code, precision, scale, std::move(name)};
}

}  // namespace

CellKind cellKindOf(std::int32_t code) {
  using namespace ::varn::types;
  switch (code) {
    case kBit:
    case kTinyint:
    case kSmallint:
    case kInt:
    case kBigint:
    case kBoolean:
      return CellKind::Integer;
    case kReal:
    case kDouble:
      return CellKind::Float;
    case kDecimal:
      return CellKind::Decimal;
    case kBlob:
    case kBinary:
    case kVarbinary:
    case kArray:
    case kSarray:
    case kClass:
    case kRecord:
      return CellKind::Binary;
    case kDate:
    case kTime:
    case kDatetime:
    case kTimeTz:
    case kDatetimeTz:
      return CellKind::DateTime;
    // CHAR, VARCHAR and CLOB end here, as does a code with no case above, so a new numeric or
    // binary type needs its own case.
    default:
      return CellKind::Text;
  }
}

IntegerRange integerRange(std::int32_t code) {
  using namespace ::varn::types;
  switch (code) {
    case kBit:
    case kBoolean:
      return {0, 1};
    case kTinyint:
      return {-128, 127};
    case kSmallint:
      return {-32768, 32767};
    case kInt:
      return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    // BIGINT, and also codes that are no integer type: the full 64-bit range.
    default:
      return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  }
}

ColumnType mapDeclaredType(std::string_view declared) {
  using namespace ::varn::types;
  DeclaredType d = splitDeclaredType(declared);
  const std::string& b = d.base;
  auto length = [&](int fallback) { return d.precision.value_or(fallback); };

  if (b == "CHAR" || b == "CHARACTER") return fixed(kChar, length(1), "CHAR");
  if (b == "VARCHAR" || b == "VARCHAR2" || b == "NVARCHAR" || b == "CHARACTER VARYING" ||
      b == "TEXT") {
    return fixed(kVarchar, length(8188), "VARCHAR");
  }
  if (b == "CLOB" || b == "LONGVARCHAR" || b == "LONG") return fixed(kClob, kUnbounded, "CLOB");
  // Integer types ignore a declared number: INT(11) still has precision 4.
  if (b == "BIT") return fixed(kBit, 1, "BIT");
  if (b == "BOOLEAN" || b == "BOOL") return fixed(kBoolean, 1, "BOOLEAN");
  if (b == "TINYINT" || b == "BYTE") return fixed(kTinyint, 1, "TINYINT");
  if (b == "SMALLINT") return fixed(kSmallint, 2, "SMALLINT");
  if (b == "INT" || b == "INTEGER" || b == "PLS_INTEGER") return fixed(kInt, 4, "INT");
  if (b == "BIGINT") return fixed(kBigint, 8, "BIGINT");
  if (b == "DECIMAL" || b == "DEC" || b == "NUMERIC" || b == "NUMBER") {
    // No precision given: digits are kept as they come, with no fixed scale.
    return fixed(kDecimal, d.precision.value_or(0), "DECIMAL", d.scale.value_or(0));
  }
  if (b == "REAL") return fixed(kReal, 4, "REAL");
  if (b == "FLOAT" || b == "DOUBLE" || b == "DOUBLE PRECISION") return fixed(kDouble, 8, "DOUBLE");
  if (b == "BLOB" || b == "IMAGE" || b == "LONGVARBINARY") return fixed(kBlob, kUnbounded, "BLOB");
  if (b == "BINARY") return fixed(kBinary, length(1), "BINARY");
  if (b == "VARBINARY" || b == "RAW") return fixed(kVarbinary, length(8188), "VARBINARY");
  if (b == "DATE") return fixed(kDate, 3, "DATE");
  // For times the declared number is the scale, not the precision: TIMESTAMP(3) has precision 8
  // and scale 3. Without one, TIME has scale 0 and TIMESTAMP 6.
  if (b == "TIME") return fixed(kTime, 5, "TIME", d.precision.value_or(0));
  if (b == "TIME WITH TIME ZONE") {
    return fixed(kTimeTz, 7, "TIME WITH TIME ZONE", d.precision.value_or(0));
  }
  // Both names share a code, and passing `b` keeps the declared one as the type name.
  if (b == "DATETIME" || b == "TIMESTAMP") return fixed(kDatetime, 8, b, d.precision.value_or(6));
  if (b == "DATETIME WITH TIME ZONE" || b == "TIMESTAMP WITH TIME ZONE") {
    return fixed(kDatetimeTz, 10, b, d.precision.value_or(6));
  }
  // Must precede the substring rules, or a composite type with "INT" in its name would become
  // BIGINT.
  if (const CompositeType* composite = findCompositeType(b)) {
    return fixed(composite->code, 0, composite->name);
  }
  // SQLite's own affinity rules, in its order.
  if (contains(b, "INT")) return fixed(kBigint, 8, "BIGINT");
  // NCHAR(10), for example, is not among the names above and becomes VARCHAR with precision 10.
  if (contains(b, "CHAR") || contains(b, "CLOB") || contains(b, "TEXT")) {
    return fixed(kVarchar, length(8188), "VARCHAR");
  }
  if (b.empty() || contains(b, "BLOB")) return fixed(kVarbinary, 8188, "VARBINARY");
  if (contains(b, "REAL") || contains(b, "FLOA") || contains(b, "DOUB")) {
    return fixed(kDouble, 8, "DOUBLE");
  }
  // What matched nothing is numeric: MONEY(19,4) becomes DECIMAL with precision 19 and scale 4.
  return fixed(kDecimal, d.precision.value_or(0), "DECIMAL", d.scale.value_or(0));
}

ColumnType typeOfStorageClass(int storageClass) {
  using namespace ::varn::types;
  switch (storageClass) {
    case SQLITE_INTEGER:
      return fixed(kBigint, 8, "BIGINT");
    case SQLITE_FLOAT:
      return fixed(kDouble, 8, "DOUBLE");
    case SQLITE_BLOB:
      return fixed(kVarbinary, 8188, "VARBINARY");
    // Text and NULL alike, so a NULL value gives VARCHAR.
    default:
      return fixed(kVarchar, 8188, "VARCHAR");
  }
}

}  // namespace varn::server
