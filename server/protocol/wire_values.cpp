#include "server/protocol/wire_values.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "driver/types/datetime.h"
#include "driver/types/type_codes.h"
#include "driver/util/little_endian.h"
#include "server/engine/server_errors.h"
#include "server/protocol/decimal_wire.h"
#include "varn/decimal.h"

namespace varn::server {
namespace {

Error conversion(const ColumnType& type, std::string_view what) {
  return serverError(kErrConversion, fmt::format("cannot send {} as {}", what, type.typeName));
}

// A double loses its fraction toward zero, so 3.9 gives 3 and -3.9 gives -3. Text is not parsed: a
// cell holding "12" is a conversion error here.
Result<std::int64_t> integerOf(const Cell& cell, const ColumnType& type) {
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return *i;
  if (const auto* d = std::get_if<double>(&cell)) return static_cast<std::int64_t>(*d);
  return conversion(type, "a non-integer");
}

// Decimal text is accepted because such a cell holds a number, and it becomes a double; an
// ordinary string cell is refused.
Result<double> floatOf(const Cell& cell, const ColumnType& type) {
  if (const auto* d = std::get_if<double>(&cell)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*i);
  if (const auto* t = std::get_if<DecimalText>(&cell)) return std::stod(t->text);
  return conversion(type, "a non-number");
}

types::Column wireColumn(const ColumnType& type) {
  types::Column column;
  column.colType = type.code;
  column.prec = type.precision;
  column.scale = type.scale;
  return column;
}

// The text of a cell that holds one, else its text form kept in `spare`.
std::string_view textOf(const Cell& cell, std::string& spare) {
  // These three alternatives are viewed in place, so the result is valid only while the cell
  // lives. For the others it points into `spare`, which the caller must keep alive just as long as
  // the view.
  if (const auto* s = std::get_if<std::string>(&cell)) return *s;
  if (const auto* t = std::get_if<DateTimeText>(&cell)) return t->text;
  if (const auto* t = std::get_if<DecimalText>(&cell)) return t->text;
  spare = cellText(cell);
  return spare;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<types::DateTimeFields> dateTimeFields(const Cell& cell, const ColumnType& type) {
  // Declared outside the parse because `text` may point into it, also when the error message is
  // built.
  std::string spare;
  const std::string_view text = textOf(cell, spare);
  std::optional<DateTimeFields> parsed = parseDateTime(text);
  if (!parsed) return conversion(type, fmt::format("\"{}\"", text));
  types::DateTimeFields fields = codecFields(*parsed);
  // Only the zoned types carry a zone; one of them stored without names UTC.
  const bool zoned = type.code == types::kTimeTz || type.code == types::kDatetimeTz ||
                     type.code == types::kDatetime2Tz;
  // Only the zone is dropped for an unzoned type; the clock fields stay as they were, with no
  // shift to another zone.
  if (!zoned) {
    fields.zone = types::kNoZone;
  } else if (fields.zone == types::kNoZone) {
    fields.zone = 0;
  }
  return fields;
}

Result<Bytes> encodeDateTime(const Cell& cell, const ColumnType& type) {
  VARN_ASSIGN_OR_RETURN(types::DateTimeFields fields, dateTimeFields(cell, type));
  // The value goes out in its own zone: no shift between client and server zones.
  const std::int32_t zone = fields.zone == types::kNoZone ? 0 : fields.zone;
  return types::datetime::encode(fields, zone, zone, wireColumn(type));
}

// The byte-aligned date-time of the batch layout: 12 bytes with microseconds, 13 with nanoseconds.
// Made from the row layout's value so that both layouts show the same fields.
Status appendBatchDateTime(protocol::ByteBuffer& frame, const Cell& cell, const ColumnType& type,
                           std::int16_t clientTimeZone) {
  VARN_ASSIGN_OR_RETURN(Bytes packed, encodeDateTime(cell, type));
  const types::DateTimeFields fields = types::datetime::varndtDecodeFast(packed);
  const bool nanos = type.code == types::kDatetime2 || type.code == types::kDatetime2Tz;
  std::array<std::uint8_t, 13> out{};
  protocol::storeLittleEndian<std::int16_t>(out.data(), static_cast<std::int16_t>(fields.year));
  out[2] = static_cast<std::uint8_t>(fields.month);
  out[3] = static_cast<std::uint8_t>(fields.day);
  out[4] = static_cast<std::uint8_t>(fields.hour);
  out[5] = static_cast<std::uint8_t>(fields.minute);
  out[6] = static_cast<std::uint8_t>(fields.second);
  const std::uint32_t fraction = nanos ? static_cast<std::uint32_t>(fields.nanos)
                                       : static_cast<std::uint32_t>(fields.nanos / 1000);
  out[7] = static_cast<std::uint8_t>(fraction);
  out[8] = static_cast<std::uint8_t>(fraction >> 8);
  out[9] = static_cast<std::uint8_t>(fraction >> 16);
  if (nanos) out[12] = static_cast<std::uint8_t>(fraction >> 24);
  const std::int32_t zone = fields.zone == types::kNoZone ? clientTimeZone : fields.zone;
  protocol::storeLittleEndian<std::int16_t>(out.data() + 10, static_cast<std::int16_t>(zone));
  frame.appendBytes(std::span<const std::uint8_t>(out.data(), nanos ? 13 : 12));
  return okStatus();
}

// Writes the integer in the width of `type` at `out`, which has room for 8 bytes; returns the
// width.
Result<std::size_t> putInteger(const Cell& cell, const ColumnType& type, std::uint8_t* out) {
  // The conversion comes first, so a refused cell leaves `out` untouched.
  VARN_ASSIGN_OR_RETURN(std::int64_t n, integerOf(cell, type));
  switch (types::fixedWidth(type.code)) {
    case 1:
      protocol::storeLittleEndian<std::int8_t>(out, static_cast<std::int8_t>(n));
      return 1;
    case 2:
      protocol::storeLittleEndian<std::int16_t>(out, static_cast<std::int16_t>(n));
      return 2;
    case 4:
      protocol::storeLittleEndian<std::int32_t>(out, static_cast<std::int32_t>(n));
      return 4;
    default:
      protocol::storeLittleEndian<std::int64_t>(out, n);
      return 8;
  }
}

// The same for REAL (4 bytes) and DOUBLE (8).
Result<std::size_t> putFloat(const Cell& cell, const ColumnType& type, std::uint8_t* out) {
  VARN_ASSIGN_OR_RETURN(double d, floatOf(cell, type));
  if (type.code == types::kReal) {
    // The value is rounded to float before its bits are taken, and the explicit byte order makes
    // the result independent of the host. For example, 1.5 has the bits 0x3FC00000 and is stored
    // as 00 00 C0 3F.
    protocol::storeLittleEndian<std::uint32_t>(out,
                                               std::bit_cast<std::uint32_t>(static_cast<float>(d)));
    return 4;
  }
  protocol::storeLittleEndian<std::uint64_t>(out, std::bit_cast<std::uint64_t>(d));
  return 8;
}

// BLOB and CLOB cells hold their locators once a result is ready to send (cellsToLocators).
bool isLobCode(std::int32_t code) {
  return code == types::kBlob || code == types::kClob;
}

// Composite values travel as the layout the client sent.
bool isCompositeCode(std::int32_t code) {
  return code == types::kArray || code == types::kSarray || code == types::kClass ||
         code == types::kRecord;
}

bool isIntegerCode(std::int32_t code) {
  return code == types::kBit || code == types::kTinyint || code == types::kSmallint ||
         code == types::kInt || code == types::kBigint || code == types::kBoolean;
}

}  // namespace

// Bytes are taken over unchanged, with no charset conversion, and doubles get the shortest text
// that reads back as the same value. An alternative not tested here gives an empty string, so the
// caller must tell such a cell apart from an empty text beforehand.
std::string cellText(const Cell& cell) {
  if (const auto* s = std::get_if<std::string>(&cell)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&cell)) return fmt::format("{}", *d);
  if (const auto* t = std::get_if<DecimalText>(&cell)) return t->text;
  if (const auto* t = std::get_if<DateTimeText>(&cell)) return t->text;
  if (const auto* b = std::get_if<Bytes>(&cell)) return std::string(b->begin(), b->end());
  return {};
}

// Text goes out in the bytes it is stored in; conversion to the session charset is left to
// cellWire.
Bytes cellBytes(const Cell& cell) {
  if (const auto* b = std::get_if<Bytes>(&cell)) return *b;
  const std::string text = cellText(cell);
  return Bytes(text.begin(), text.end());
}

// The returned view owns nothing. Depending on the branch it points into `scratch`, into the cell
// itself or at what the codec returned, so it must be used before any of them changes or goes
// away. Reusing one `scratch` for the next cell overwrites the earlier result.
Result<std::span<const std::uint8_t>> cellWire(const Cell& cell, const ColumnType& type,
                                               std::string_view charset,
                                               protocol::CharsetCodec& codec,
                                               WireScratch& scratch) {
  const std::int32_t code = type.code;
  if (isIntegerCode(code)) {
    VARN_ASSIGN_OR_RETURN(std::size_t width, putInteger(cell, type, scratch.fixed.data()));
    return std::span<const std::uint8_t>(scratch.fixed.data(), width);
  }
  if (code == types::kReal || code == types::kDouble) {
    VARN_ASSIGN_OR_RETURN(std::size_t width, putFloat(cell, type, scratch.fixed.data()));
    return std::span<const std::uint8_t>(scratch.fixed.data(), width);
  }
  if (code == types::kDecimal) {
    // The encoded bytes are moved into `scratch` because a local would be gone before the caller
    // reads the view.
    VARN_ASSIGN_OR_RETURN(scratch.encoded, encodeDecimalCell(cell, type));
    return std::span<const std::uint8_t>(scratch.encoded);
  }
  if (types::isDateTimeType(code)) {
    VARN_ASSIGN_OR_RETURN(scratch.encoded, encodeDateTime(cell, type));
    return std::span<const std::uint8_t>(scratch.encoded);
  }
  if (types::isBinaryType(code) || isLobCode(code) || isCompositeCode(code)) {
    // A Bytes cell is viewed without a copy. Other cells of these types are sent as their plain
    // text bytes, bypassing the codec so that binary content is not altered by a charset.
    if (const auto* b = std::get_if<Bytes>(&cell)) return std::span<const std::uint8_t>(*b);
    return bytesOf(textOf(cell, scratch.text));
  }
  // All remaining codes are sent as text in the given charset, whatever the cell holds: an integer
  // 42 in a character column goes out as the text "42".
  VARN_ASSIGN_OR_RETURN(std::string_view encoded,
                        codec.encode(textOf(cell, scratch.text), charset));
  return bytesOf(encoded);
}

Result<Bytes> encodeCell(const Cell& cell, const ColumnType& type, std::string_view charset,
                         protocol::CharsetCodec& codec) {
  // The scratch buffers end with this call, which is why the result is copied into bytes of its
  // own.
  WireScratch scratch;
  VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> wire,
                        cellWire(cell, type, charset, codec, scratch));
  return Bytes(wire.begin(), wire.end());
}

Status appendBatchCell(protocol::ByteBuffer& frame, const Cell& cell, const ColumnType& type,
                       std::string_view charset, protocol::CharsetCodec& codec,
                       std::int16_t clientTimeZone, WireScratch& scratch) {
  const std::int32_t code = type.code;
  // Small integers and REAL travel in 4 bytes in this layout, zero-filled past their width.
  if (isIntegerCode(code)) {
    scratch.fixed.fill(0);
    VARN_TRY(putInteger(cell, type, scratch.fixed.data()));
    frame.appendBytes(
        std::span<const std::uint8_t>(scratch.fixed.data(), code == types::kBigint ? 8 : 4));
    return okStatus();
  }
  if (types::isDateTimeType(code)) return appendBatchDateTime(frame, cell, type, clientTimeZone);
  VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> value,
                        cellWire(cell, type, charset, codec, scratch));
  // DECIMAL has its length before it; the character and binary forms a pad count of 0 (no
  // padding) and then the length.
  if (code != types::kReal && code != types::kDouble) {
    if (code != types::kDecimal) frame.appendInt<std::uint32_t>(0);
    frame.appendInt<std::uint32_t>(static_cast<std::uint32_t>(value.size()));
  }
  frame.appendBytes(value);
  return okStatus();
}

// Turns one parameter's bytes into a cell that owns its data, so the request buffer may be reused
// afterwards.
Result<Cell> decodeParameter(std::span<const std::uint8_t> bytes, std::int32_t code,
                             std::int32_t scale, std::string_view charset,
                             protocol::CharsetCodec& codec) {
  // Checks a minimum only: bytes past the needed width are ignored, while a shorter value is
  // refused before anything is read from it.
  auto needs = [&](std::size_t n) -> Status {
    if (bytes.size() < n) {
      return serverError(kErrProtocol,
                         fmt::format("parameter of type {} has {} bytes", code, bytes.size()));
    }
    return okStatus();
  };
  if (isIntegerCode(code)) {
    // The width comes from the byte count, not from the type code, so a BIGINT parameter sent in
    // two bytes is accepted. Each width is read as signed and widened, so the single byte FF
    // becomes -1. Lengths such as 0 or 3 are protocol errors.
    switch (bytes.size()) {
      case 1:
        return Cell(std::int64_t{static_cast<std::int8_t>(bytes[0])});
      case 2:
        return Cell(std::int64_t{protocol::loadLittleEndian<std::int16_t>(bytes.data())});
      case 4:
        return Cell(std::int64_t{protocol::loadLittleEndian<std::int32_t>(bytes.data())});
      case 8:
        return Cell(protocol::loadLittleEndian<std::int64_t>(bytes.data()));
      default:
        return serverError(kErrProtocol,
                           fmt::format("integer parameter of {} bytes", bytes.size()));
    }
  }
  if (code == types::kReal) {
    VARN_TRY(needs(4));
    // Every float is exactly representable as a double, so this widening loses nothing.
    return Cell(static_cast<double>(
        std::bit_cast<float>(protocol::loadLittleEndian<std::uint32_t>(bytes.data()))));
  }
  if (code == types::kDouble) {
    VARN_TRY(needs(8));
    return Cell(std::bit_cast<double>(protocol::loadLittleEndian<std::uint64_t>(bytes.data())));
  }
  if (code == types::kDecimal) {
    auto decimal = types::decodeDecimal(bytes, 0, -1);
    if (!decimal.ok()) return serverError(kErrConversion, "malformed DECIMAL parameter");
    // Kept as decimal text so that digits a double cannot hold survive.
    return Cell(DecimalText{decimal->toString()});
  }
  if (types::isDateTimeType(code)) {
    const std::size_t width = types::datetime::wireLength(code);
    VARN_TRY(needs(width));
    types::DateTimeFields fields = types::datetime::varndtDecodeFast(bytes.first(width));
    // The nanosecond types show nine digits whatever the scale says. For the others only the low
    // byte of the scale counts, limited to 6: a scale of 0x1003 gives 3 digits, and -1 becomes 255
    // and then 6.
    const std::int32_t fractionDigits = (code == types::kDatetime2 || code == types::kDatetime2Tz)
                                            ? 9
                                            : std::clamp(scale & 0xFF, 0, 6);
    return Cell(DateTimeText{types::datetime::defaultText(fields, code, fractionDigits)});
  }
  // CLOB is absent here although cellWire groups it with BLOB: as a parameter it is character data
  // and goes through the charset decoding below.
  if (types::isBinaryType(code) || code == types::kBlob || isCompositeCode(code)) {
    return Cell(Bytes(bytes.begin(), bytes.end()));
  }
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto text = codec.decode(raw, charset);
  if (!text.ok()) return serverError(kErrConversion, "parameter text not in the session encoding");
  return Cell(std::string(*text));
}

}  // namespace varn::server
