/*
 * Translates column descriptors between the server's form and the one the driver works with.
 * deriveMask takes flag bits and special scales out of a received descriptor and records them in
 * the mask; wireType reads the mask to put them back when a parameter is sent, working on a copy
 * so that the column stays as it is. setParameterType fills in the defaults for a chosen type
 * code.
 */
#include "driver/types/column.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "driver/errors.h"
#include "driver/types/composite/type_descriptor.h"
#include "driver/types/type_codes.h"

namespace varn::types {
namespace {

// Decimal digits per binary digit and back: the floating decimal's precision travels in bits.
constexpr double kDigitsPerBit = 0.30103;
constexpr double kBitsPerDigit = 3.32193;

// Clamps values outside the range, since casting them to an integer would be undefined.
std::int32_t roundToInt32(double value) {
  const double rounded = std::round(value);  // half away from zero
  // Negated so that NaN, which fails the comparison, also ends here.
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

}  // namespace

void deriveMask(Column& column) {
  if (isDatetimeWithFlags(column.colType)) {
    // A scale of 0x1006 becomes 6 with mask kLocalTimeZone: clearing the bit leaves the plain
    // count of fractional digits.
    if ((column.scale & kLocalTimeZoneScaleBit) != 0) {
      column.scale &= ~kLocalTimeZoneScaleBit;
      column.mask = ColumnMask::kLocalTimeZone;
    } else if ((column.scale & kDatetimeFlagScaleBit) != 0) {
      column.scale &= ~kDatetimeFlagScaleBit;
      column.mask = ColumnMask::kDatetimeFlag;
    }
  }
  if (column.colType == kDecimal && column.scale == 129) {
    // 126 bits times 0.30103 is 37.93, rounded to 38, and 1 more gives 39 digits. The scale of -1
    // then keeps a second call from converting again.
    column.prec = roundToInt32(column.prec * kDigitsPerBit) + 1;
    column.scale = -1;
    column.mask = ColumnMask::kFloatingDecimal;
  }
  if (column.colType == kVarchar && column.prec == 512 && column.scale == 6) {
    column.mask = ColumnMask::kFileLocator;
  }
}

Result<WireType> wireType(const Column& column) {
  WireType wire{column.colType, column.prec, column.scale, {}};
  // Composite types return from this block, before the mask is looked at.
  if (isCompositeType(column.colType, column.scale)) {
    const TypeDescriptor* type = column.typeDescriptor.get();
    if (type == nullptr) {
      return errors::RUZE_UNSUPPORTED_TYPE.raise("\tcomposite parameter without a type descriptor");
    }
    if (column.colType == kBlob) {
      wire.prec = type->isCollection() ? type->outerId : type->objId;
      return wire;
    }
    // Packed first, because the precision is the size of the result.
    type->pack(wire.packedType);
    wire.prec = static_cast<std::int32_t>(wire.packedType.size());
    return wire;
  }
  switch (column.mask) {
    case ColumnMask::kDatetimeFlag:
      wire.scale |= kDatetimeFlagScaleBit;
      break;
    case ColumnMask::kLocalTimeZone:
      wire.scale |= kLocalTimeZoneScaleBit;
      break;
    case ColumnMask::kFloatingDecimal:
      // 39 digits times 3.32193 is 129.56, sent as 130 bits.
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
  // Cleared first, so the cases below set a scale only where it is not 0.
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
    // Two bytes longer on the wire than TIME without a zone, 7 against 5; the date-time types take
    // the same step, 8 to 10 and 9 to 11.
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
    // Both become VARCHAR, so colType then differs from the code passed in.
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
