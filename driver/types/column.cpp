#include "driver/types/column.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "driver/errors.h"
#include "driver/types/type_codes.h"

namespace varn::types {
namespace {

// The fixed part of one descriptor: three codes, the nullable word, the flags and the skipped
// words, and the four name lengths. Used to bound a count from the wire before reserving.
constexpr std::size_t kMinDescriptorBytes = 4 * 4 + 2 + 4 + 2 + 4 * 2;

// Decimal digits per binary digit and back: the floating decimal's precision travels in bits.
constexpr double kDigitsPerBit = 0.30103;
constexpr double kBitsPerDigit = 3.32193;

std::int32_t roundToInt32(double value) {
  const double rounded = std::round(value);  // half away from zero
  if (!(rounded >= std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (rounded > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(rounded);
}

bool isDatetimeWithFlags(std::int32_t code) {
  return code == kDatetime || code == kDatetime2;
}

Result<Column> readColumn(protocol::ByteBuffer& buffer, bool readBaseNames,
                          std::string_view charset, protocol::CharsetCodec& codec) {
  Column column;
  VARN_ASSIGN_OR_RETURN(column.colType, buffer.readInt<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(column.prec, buffer.readInt<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(column.scale, buffer.readInt<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(std::int32_t nullable, buffer.readInt<std::int32_t>());
  column.nullable = nullable != 0;
  VARN_ASSIGN_OR_RETURN(std::uint16_t flags, buffer.readInt<std::uint16_t>());
  column.identity = (flags & 0x1) != 0;
  column.lob = (flags & 0x2) != 0;
  column.readonly = (flags & 0x4) != 0;
  VARN_TRY(buffer.skip(4 + 2));
  VARN_TRY(readColumnNames(buffer, column, charset, codec));
  if (readBaseNames) {
    VARN_ASSIGN_OR_RETURN(column.baseName, buffer.readLongString(charset, codec));
  }
  VARN_TRY(readLobIds(buffer, column));
  deriveMask(column);
  return column;
}

}  // namespace

Result<std::vector<Column>> readColumns(protocol::ByteBuffer& buffer, std::int32_t count,
                                        bool readBaseNames, std::string_view charset,
                                        protocol::CharsetCodec& codec) {
  if (count < 0) {
    return errors::RUZE_MSG_CHECK_ERROR.raise("\tnegative column count");
  }
  std::vector<Column> columns;
  columns.reserve(std::min<std::size_t>(static_cast<std::size_t>(count),
                                        buffer.remaining() / kMinDescriptorBytes));
  for (std::int32_t i = 0; i < count; ++i) {
    VARN_ASSIGN_OR_RETURN(Column column, readColumn(buffer, readBaseNames, charset, codec));
    columns.push_back(std::move(column));
  }
  VARN_TRY(readTypeDescriptors(buffer, columns));
  return columns;
}

Status readColumnNames(protocol::ByteBuffer& buffer, Column& column, std::string_view charset,
                       protocol::CharsetCodec& codec) {
  std::uint16_t lengths[4];
  for (std::uint16_t& length : lengths) {
    VARN_ASSIGN_OR_RETURN(length, buffer.readInt<std::uint16_t>());
  }
  std::string* texts[4] = {&column.name, &column.typeName, &column.tableName, &column.schemaName};
  for (int i = 0; i < 4; ++i) {
    VARN_ASSIGN_OR_RETURN(*texts[i], buffer.readString(lengths[i], charset, codec));
  }
  return okStatus();
}

Status readLobIds(protocol::ByteBuffer& buffer, Column& column) {
  if (!column.lob) return okStatus();
  VARN_ASSIGN_OR_RETURN(column.lobTabId, buffer.readInt<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(column.lobColId, buffer.readInt<std::int16_t>());
  return okStatus();
}

void deriveMask(Column& column) {
  if (isDatetimeWithFlags(column.colType)) {
    if ((column.scale & kLocalTimeZoneScaleBit) != 0) {
      column.scale &= ~kLocalTimeZoneScaleBit;
      column.mask = ColumnMask::kLocalTimeZone;
    } else if ((column.scale & kDatetimeFlagScaleBit) != 0) {
      column.scale &= ~kDatetimeFlagScaleBit;
      column.mask = ColumnMask::kDatetimeFlag;
    }
  }
  if (column.colType == kDecimal && column.scale == 129) {
    column.prec = roundToInt32(column.prec * kDigitsPerBit) + 1;
    column.scale = -1;
    column.mask = ColumnMask::kFloatingDecimal;
  }
  if (column.colType == kVarchar && column.prec == 512 && column.scale == 6) {
    column.mask = ColumnMask::kFileLocator;
  }
}

Status readTypeDescriptors(protocol::ByteBuffer& /*buffer*/, std::vector<Column>& columns) {
  for (const Column& column : columns) {
    if (isCompositeType(column.colType, column.scale)) {
      // Extension point: the composite type descriptor reader fills column.typeDescriptor here.
      return errors::RUZE_UNSUPPORTED_TYPE.raise("\tcomposite type descriptor of column " +
                                                 column.name);
    }
  }
  return okStatus();
}

Result<WireType> wireType(const Column& column) {
  if (isCompositeType(column.colType, column.scale)) {
    // Extension point: composite parameters send their type descriptor's id or packed size.
    return errors::RUZE_UNSUPPORTED_TYPE.raise("\tcomposite parameter type");
  }
  WireType wire{column.colType, column.prec, column.scale};
  switch (column.mask) {
    case ColumnMask::kDatetimeFlag:
      wire.scale |= kDatetimeFlagScaleBit;
      break;
    case ColumnMask::kLocalTimeZone:
      wire.scale |= kLocalTimeZoneScaleBit;
      break;
    case ColumnMask::kFloatingDecimal:
      wire.prec = roundToInt32(column.prec * kBitsPerDigit);
      wire.scale = 129;
      break;
    default:
      break;
  }
  return wire;
}

void setParameterType(Column& column, std::int32_t code) {
  column.colType = code;
  column.scale = 0;
  switch (code) {
    case kChar:
    case kFixedChar:
    case kVarchar:
    case kBinary:
    case kVarbinary:
      column.prec = 8188;
      break;
    case kBit:
    case kTinyint:
    case kBoolean:
      column.prec = 1;
      break;
    case kSmallint:
      column.prec = 2;
      break;
    case kInt:
      column.prec = 4;
      break;
    case kBigint:
      column.prec = 8;
      break;
    case kDecimal:
    case kReal:
    case kDouble:
    case kIntervalYm:
    case kIntervalDt:
    case kArray:
    case kClass:
    case kRecord:
    case kSarray:
      column.prec = 0;
      break;
    case kBlob:
    case kClob:
      column.prec = std::numeric_limits<std::int32_t>::max();
      break;
    case kDate:
      column.prec = 3;
      break;
    case kTime:
      column.prec = 5;
      column.scale = 6;
      break;
    case kDatetime:
      column.prec = 8;
      column.scale = 6;
      break;
    case kTimeTz:
      column.prec = 7;
      column.scale = 6;
      break;
    case kDatetimeTz:
      column.prec = 10;
      column.scale = 6;
      break;
    case kDatetime2:
      column.prec = 9;
      column.scale = 9;
      break;
    case kDatetime2Tz:
      column.prec = 11;
      column.scale = 9;
      break;
    case kNull:
    case kUnknown:
      column.colType = kVarchar;
      column.prec = 8188;
      break;
    default:
      break;  // CURSOR and unknown codes keep their precision
  }
}

}  // namespace varn::types
