// Cells to wire values and back: what varnlite sends for each column type (integers, DECIMAL,
// REAL/DOUBLE, character data in the session encoding, binary, date-times) in the row layout and
// in the batch column layout, and what it takes from a parameter value of a given type.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "driver/types/charset.h"
#include "server/engine/cell.h"
#include "server/engine/type_map.h"
#include "varn/result.h"

namespace varn::server {

// A cell as text (numbers in plain notation, bytes as they are) and as bytes (text as its UTF-8).
std::string cellText(const Cell& cell);
Bytes cellBytes(const Cell& cell);

// Where a cell's wire bytes are made when the cell does not hold them as they go out.
struct WireScratch {
  std::array<std::uint8_t, 8> fixed{};
  std::string text;
  Bytes encoded;
};

// The value of a non-NULL cell in the row layout's form for `type`, without a copy where the cell
// (or the codec, for text) holds it already: valid until the cell, the codec or `scratch` next
// changes. BLOB and CLOB cells hold their locators.
Result<std::span<const std::uint8_t>> cellWire(const Cell& cell, const ColumnType& type,
                                               std::string_view charset,
                                               protocol::CharsetCodec& codec, WireScratch& scratch);
// The same value, copied out.
Result<Bytes> encodeCell(const Cell& cell, const ColumnType& type, std::string_view charset,
                         protocol::CharsetCodec& codec);

// The same value as the batch layout carries it for `type` (fixed widths, the character forms
// with a pad count and length, DECIMAL with a length, byte-aligned date-times). A date-time
// without a zone goes out at `clientTimeZone`: the row layout leaves such a value to be read in
// the client's zone, and this layout always gives the zone the client reads it in.
// Written straight into `frame`; `scratch` is reused from cell to cell.
Status appendBatchCell(protocol::ByteBuffer& frame, const Cell& cell, const ColumnType& type,
                       std::string_view charset, protocol::CharsetCodec& codec,
                       std::int16_t clientTimeZone, WireScratch& scratch);

// A parameter value of type `code` (with its scale) as the engine binds it.
Result<Cell> decodeParameter(std::span<const std::uint8_t> bytes, std::int32_t code,
                             std::int32_t scale, std::string_view charset,
                             protocol::CharsetCodec& codec);

}  // namespace varn::server
