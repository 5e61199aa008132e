// Client values to the bytes the server expects for a parameter's type. One encoder per kind of
// client value, each dispatching on the parameter's type code; range checks refuse values that
// do not fit the target's width. The parameter's type is chosen before (see driver/binding.h).
//
// Large-object values (lob_encode.h) and composite values (composite/composite_encode.h) have
// encoders of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/types/client_time.h"
#include "driver/types/column.h"
#include "driver/types/value_decode.h"
#include "varn/decimal.h"
#include "varn/result.h"

namespace varn::types {

// BLOB and CLOB data of this many bytes or more leave the row: the large-object binder streams
// them after the pre-execute request.
inline constexpr std::size_t kOffRowThreshold = 2049;

class OffRowSource;

// The bytes of one parameter value. An off-row value is streamed before the execute: its
// `bytes`, or what its `source` delivers.
struct EncodedValue {
  std::optional<Bytes> bytes;  // nullopt is NULL
  bool offRow = false;
  std::shared_ptr<OffRowSource> source;

  bool isNull() const { return !bytes.has_value(); }
  // Bytes of the value; -1 for NULL.
  std::int64_t length() const { return bytes ? static_cast<std::int64_t>(bytes->size()) : -1; }
};

// What an encoder takes from the connection: the session character set, the zones and date
// patterns, and the connection's character-set converters.
using EncodeSession = DecodeSession;

Result<EncodedValue> fromBool(bool value, const Column& column, EncodeSession session);
Result<EncodedValue> fromInt64(std::int64_t value, const Column& column, EncodeSession session);
// NaN fails with RUZE_DATA_CONVERTION_ERROR and infinities with RUZE_DATA_OVERFLOW for every
// target but BIT and BOOLEAN, which take any non-zero value as 1.
Result<EncodedValue> fromFloat32(float value, const Column& column, EncodeSession session);
Result<EncodedValue> fromFloat64(double value, const Column& column, EncodeSession session);
Result<EncodedValue> fromDecimal(const VarnDecimal& value, const Column& column,
                                 EncodeSession session);
// Numbers in text are read as binary floats and rounded half away from zero for integer types.
Result<EncodedValue> fromString(std::string_view text, const Column& column, EncodeSession session);
// Bytes for a composite parameter are an object image of its type: its layout is sent, and an
// image of another type fails with RUZE_INVALID_OBJ_BLOB.
Result<EncodedValue> fromBytes(std::span<const std::uint8_t> bytes, const Column& column,
                               EncodeSession session);
Result<EncodedValue> fromTime(const ClientTime& time, const Column& column, EncodeSession session);
// An interval for a parameter of its own type, encoded with the parameter's scale (0: its own),
// or as its text for a character or CLOB parameter; any other target fails with
// RUZE_DATA_CONVERTION_ERROR.
Result<EncodedValue> fromInterval(const VarnIntervalYM& value, const Column& column,
                                  EncodeSession session);
Result<EncodedValue> fromInterval(const VarnIntervalDT& value, const Column& column,
                                  EncodeSession session);

// Range checks for the targets TINYINT, SMALLINT, INT, BIGINT and REAL; other codes pass.
// Failure: RUZE_DATA_OVERFLOW.
Status checkRange(std::int64_t value, std::int32_t code);
Status checkRange(double value, std::int32_t code);
// On the integer part (truncated toward zero), or for REAL on the nearest 64-bit float.
Status checkRange(const VarnDecimal& value, std::int32_t code);

// An integer for a binary parameter: its 8 bytes big-endian, only the last `prec` of them when
// `prec` is 1 to 7.
Bytes toBinary(std::int64_t value, std::int32_t prec);
// Hexadecimal text ("0x" prefix optional, odd digit counts get a leading 0) to bytes; a text with
// any other character gives its own bytes, prefix removed.
Bytes hexToBytes(std::string_view text);
// A file-locator text: "directory:file", at most 128 and 256 bytes, white space trimmed.
bool isValidBFileStr(std::string_view text);
// "2024-03-05 14:07:09.5 +08:00": the fraction without trailing zeros, none when zero.
std::string timeText(const ClientTime& time);

}  // namespace varn::types
