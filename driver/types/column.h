// The descriptor of a result-set column or statement parameter, as the prepare and execute replies
// carry it, with the special-kind marks derived from it and the defaults a parameter takes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varn/result.h"

namespace varn::types {

// The descriptor of a composite type; its reader and layout belong to the composite types.
class TypeDescriptor;

// Special kinds the driver derives from particular precision and scale combinations.
enum class ColumnMask : std::int32_t {
  kNone = 0,
  // DATETIME or DATETIME2 whose scale carried kDatetimeFlagBit; the bit goes back when sent.
  kDatetimeFlag = 1,
  // DECIMAL with scale 129: precision in decimal digits, no fixed scale.
  kFloatingDecimal = 2,
  // VARCHAR(512) with scale 6: the column holds a file-locator text.
  kFileLocator = 3,
  // DATETIME or DATETIME2 holding instants in the server's zone, shown in the client's zone.
  kLocalTimeZone = 4,
};

inline constexpr std::int32_t kLocalTimeZoneScaleBit = 0x1000;
inline constexpr std::int32_t kDatetimeFlagScaleBit = 0x2000;

struct Column {
  std::string typeName;  // the server's own name of the type, as sent
  std::int32_t colType = 0;
  // Declared length for character and binary types, digits for DECIMAL, wire length for
  // date-time types.
  std::int32_t prec = 0;
  // Digits after the point for DECIMAL (-1: none), fractional-second digits for date-time types,
  // field precision for intervals, kObjectBlobScale on a composite BLOB.
  std::int32_t scale = 0;
  std::string name;
  std::string tableName;
  std::string schemaName;
  bool nullable = false;
  bool identity = false;
  bool readonly = false;
  std::string baseName;  // empty unless the statement receives base names
  bool lob = false;
  std::int32_t lobTabId = 0;
  std::int16_t lobColId = 0;
  std::shared_ptr<const TypeDescriptor> typeDescriptor;  // composite columns only
  bool isBdta = false;                                   // values arrive in the batch row format
  ColumnMask mask = ColumnMask::kNone;
};

// Derives `mask` from type, precision and scale, adjusting precision and scale as it goes.
void deriveMask(Column& column);
// Type code, precision and scale as a parameter descriptor sends them: the mask's changes undone.
struct WireType {
  std::int32_t colType = 0;
  std::int32_t prec = 0;
  std::int32_t scale = 0;
  // ARRAY, SARRAY, CLASS and RECORD: the packed type descriptor sent after the scale.
  std::vector<std::uint8_t> packedType{};
  friend bool operator==(const WireType&, const WireType&) = default;
};
// Composite parameters send a precision taken from their type descriptor: an object kept in a
// BLOB its object id (the outer id of a collection), the other kinds the packed descriptor's
// size. One without a descriptor fails with RUZE_UNSUPPORTED_TYPE.
Result<WireType> wireType(const Column& column);

// Gives a parameter the type `code` with that type's default precision and scale.
void setParameterType(Column& column, std::int32_t code);

}  // namespace varn::types
