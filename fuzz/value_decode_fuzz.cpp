// Arbitrary server bytes through the value decoders, the date-time codec, the interval and date
// pattern codecs and the column descriptor reader: every outcome must be a value or an error,
// never a read outside the input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/descriptors.h"
#include "driver/types/charset.h"
#include "driver/types/column.h"
#include "driver/types/date_format.h"
#include "driver/types/datetime.h"
#include "driver/types/type_codes.h"
#include "driver/types/value_decode.h"
#include "driver/types/varn_timestamp.h"
#include "varn/interval.h"

namespace {

using namespace varn::types;

constexpr std::array<std::int32_t, 33> kCodes = {
    kChar,      kFixedChar,   kVarchar,   kBit,    4,           kTinyint, kSmallint,   kInt,
    kBigint,    kDecimal,     kReal,      kDouble, kBlob,       kBoolean, kDate,       kTime,
    kDatetime,  kBinary,      kVarbinary, kClob,   kIntervalYm, kTimeTz,  kDatetimeTz, 24,
    kDatetime2, kDatetime2Tz, kArray,     kClass,  kCursor,     kRecord,  kSarray,     99,
    kIntervalDt};

constexpr std::array<std::string_view, 4> kSets = {varn::protocol::kGb18030, varn::protocol::kUtf8,
                                                   varn::protocol::kEucKr, varn::protocol::kBig5};

void decodeAll(ValueBytes bytes, const Column& column, DecodeSession session) {
  static_cast<void>(getColumnData(column, bytes, session));
  static_cast<void>(toString(bytes, column, session));
  static_cast<void>(toBool(bytes, column, session));
  static_cast<void>(toByte(bytes, column, session));
  static_cast<void>(toInt8(bytes, column, session));
  static_cast<void>(toUInt16(bytes, column, session));
  static_cast<void>(toInt32(bytes, column, session));
  static_cast<void>(toUInt32(bytes, column, session));
  static_cast<void>(toInt64(bytes, column, session));
  static_cast<void>(toUInt64(bytes, column, session));
  static_cast<void>(toFloat32(bytes, column, session));
  static_cast<void>(toFloat64(bytes, column, session));
  static_cast<void>(toVarnDecimal(bytes, column, session));
  static_cast<void>(toTime(bytes, column, session));
  static_cast<void>(toObject(bytes, column, session));
  auto timestamp = newVarnTimestampFromBytes(bytes, session.settings, column);
  if (timestamp.ok()) {
    // Whatever was decoded must encode again or be refused, never misbehave.
    static_cast<void>(datetime::encode(timestamp->dt, session.settings.localTimezone,
                                       session.settings.dbTimezone, column));
    static_cast<void>(datetime::toDTFromTime(timestamp->toTime()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Four header bytes choose the column and the session; the rest is the value.
  Column column;
  column.colType = kCodes[data[0] % kCodes.size()];
  column.prec = data[1];
  column.scale = data[1] & 0x0F;
  column.isBdta = (data[2] & 0x01) != 0;
  column.mask = (data[2] & 0x02) != 0 ? ColumnMask::kLocalTimeZone : ColumnMask::kNone;
  column.typeName = (data[2] & 0x04) != 0 ? "boolean" : "";
  SessionSettings settings;
  settings.charset = kSets[(data[3] >> 2) % kSets.size()];
  settings.serverEncoding = kSets[data[3] % kSets.size()];
  settings.localTimezone = static_cast<std::int16_t>(static_cast<std::int8_t>(data[2]) * 7);
  settings.dbTimezone = static_cast<std::int16_t>(static_cast<std::int8_t>(data[3]) * 6);
  settings.compatibleMode = data[2] >> 7;
  if ((data[2] & 0x10) != 0) {
    const std::string pattern = "YYYY-Mon-DD HH12:MI:SS.FF AM TZH:TZM Month YY";
    settings.patterns = {pattern, pattern, pattern,
                         pattern, pattern, static_cast<std::uint8_t>((data[2] >> 5) & 1)};
  }
  // One codec for the whole run, as a connection keeps one for its life.
  static varn::protocol::CharsetCodec codec;
  const ValueBytes value(data + 4, size - 4);
  decodeAll(value, column, {settings, codec});

  const std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
  DateTimeFields fields;
  if (datetime::toDTFromString(text, fields).ok()) {
    static_cast<void>(
        datetime::encode(fields, settings.localTimezone, settings.dbTimezone, column));
  }

  // Texts as interval literals, and as a date pattern together with a text for it.
  if (auto ym = newVarnIntervalYMByString(text); ym.ok()) {
    static_cast<void>(ym->encode(column.scale));
  }
  if (auto dt = newVarnIntervalDTByString(text); dt.ok()) {
    static_cast<void>(dt->encode(column.scale));
  }
  const std::size_t cut = text.find('\n');
  if (cut != std::string_view::npos) {
    static_cast<void>(datefmt::parse(text.substr(cut + 1), text.substr(0, cut), data[3] & 1));
    static_cast<void>(datefmt::format(fields, text.substr(0, cut), data[1] & 0x0F, data[3] & 1));
  }

  varn::protocol::ByteBuffer buffer(64);
  buffer.appendBytes(value);
  static_cast<void>(
      varn::protocol::readColumns(buffer, data[1], (data[2] & 0x08) != 0, settings.charset, codec));
  return 0;
}
