// Server values to client values. The generic decoder gives every result-set column its row
// value; the typed decoders convert a value into one client type, for output parameters and
// composite attributes. Every decoder reads only the value's own bytes: a value shorter than its
// type needs is an error.
//
// Large objects and composite values are decoded by their own codecs; until those are wired in,
// every path that needs one fails with RUZE_UNSUPPORTED_TYPE.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "driver/types/charset.h"
#include "driver/types/client_time.h"
#include "driver/types/column.h"
#include "driver/types/session_settings.h"
#include "varn/decimal.h"
#include "varn/interval.h"
#include "varn/result.h"

namespace varn::types {

using Bytes = std::vector<std::uint8_t>;

// A decoded value. std::monostate is SQL NULL; std::string holds text (UTF-8), or raw bytes for
// codes without a conversion of their own.
using DecodedValue = std::variant<std::monostate, bool, std::int8_t, std::uint8_t, std::int16_t,
                                  std::int32_t, std::int64_t, float, double, std::string, Bytes,
                                  ClientTime, VarnDecimal, VarnIntervalYM, VarnIntervalDT>;

// What a decoder takes from the connection: its settings and its character-set converters.
struct DecodeSession {
  const SessionSettings& settings;
  protocol::CharsetCodec& codec;
};

using ValueBytes = std::span<const std::uint8_t>;

// The row value of a result-set column; nullopt bytes are SQL NULL.
Result<DecodedValue> getColumnData(const Column& column, std::optional<ValueBytes> bytes,
                                   DecodeSession session);

// The text getColumnData gives a non-NULL character column, without a string of its own: valid
// until the codec's next conversion, for a caller that has somewhere to keep it.
Result<std::string_view> columnText(ValueBytes bytes, DecodeSession session);

// Typed decoders of a non-NULL value.
Result<std::string> toString(ValueBytes bytes, const Column& column, DecodeSession session);
Result<bool> toBool(ValueBytes bytes, const Column& column, DecodeSession session);
Result<std::uint8_t> toByte(ValueBytes bytes, const Column& column, DecodeSession session);
Result<std::int8_t> toInt8(ValueBytes bytes, const Column& column, DecodeSession session);
Result<std::int16_t> toInt16(ValueBytes bytes, const Column& column, DecodeSession session);
Result<std::uint16_t> toUInt16(ValueBytes bytes, const Column& column, DecodeSession session);
Result<std::int32_t> toInt32(ValueBytes bytes, const Column& column, DecodeSession session);
Result<std::uint32_t> toUInt32(ValueBytes bytes, const Column& column, DecodeSession session);
Result<std::int64_t> toInt64(ValueBytes bytes, const Column& column, DecodeSession session);
Result<std::uint64_t> toUInt64(ValueBytes bytes, const Column& column, DecodeSession session);
Result<float> toFloat32(ValueBytes bytes, const Column& column, DecodeSession session);
Result<double> toFloat64(ValueBytes bytes, const Column& column, DecodeSession session);
Result<Bytes> toBytes(ValueBytes bytes, const Column& column, DecodeSession session);
Result<VarnDecimal> toVarnDecimal(ValueBytes bytes, const Column& column, DecodeSession session);
Result<ClientTime> toTime(ValueBytes bytes, const Column& column, DecodeSession session);
// An attribute or element of a composite value.
Result<DecodedValue> toObject(ValueBytes bytes, const Column& column, DecodeSession session);
Result<DecodedValue> toComplexType(ValueBytes bytes, const Column& column, DecodeSession session);

// Helpers the typed decoders share.
// Character data from the server's encoding; FIXED_CHAR is first padded with spaces to its
// precision.
Result<std::string> charToString(ValueBytes bytes, const Column& column, DecodeSession session);
Result<double> charToFloat64(ValueBytes bytes, const Column& column, DecodeSession session);
Result<VarnDecimal> charToDecimal(ValueBytes bytes, const Column& column, DecodeSession session);
// Binary data as a big-endian signed integer of at most 8 significant bytes.
Result<std::int64_t> binaryToInt64(ValueBytes bytes, const Column& column);
// A DECIMAL with the column's precision and scale, or with none when `compatible`.
Result<VarnDecimal> decToDecimal(ValueBytes bytes, std::int32_t prec, std::int32_t scale,
                                 bool compatible);

// Two upper-case hexadecimal digits per byte.
std::string upperHex(ValueBytes bytes);
// White space trimmed, "0" is false and "1" true; otherwise true exactly for "true" in any case.
bool textToBool(std::string_view text);

// The shortest text without exponent that reads back as the same float: 1e21 gives
// "1000000000000000000000".
std::string shortestFixed(double value);
std::string shortestFixed(float value);

}  // namespace varn::types
