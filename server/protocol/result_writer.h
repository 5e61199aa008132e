// The parts of statement replies that describe and carry results: column and parameter
// descriptors and row pages in both layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "driver/types/charset.h"
#include "server/engine/database.h"
#include "server/engine/procedures.h"
#include "varn/result.h"

namespace varn::server {

Status appendColumnDescriptors(protocol::ByteBuffer& frame, std::span<const ColumnInfo> columns,
                               std::string_view charset, protocol::CharsetCodec& codec);

// Input parameters whose type the client's values decide, one per name (empty for a ? marker).
Status appendOpenParameterDescriptors(protocol::ByteBuffer& frame,
                                      std::span<const std::string> names, std::string_view charset,
                                      protocol::CharsetCodec& codec);

// Parameters whose type and direction the server fixes (a procedure's).
Status appendParameterDescriptors(protocol::ByteBuffer& frame,
                                  std::span<const ParameterInfo> params, std::string_view charset,
                                  protocol::CharsetCodec& codec);

// One value with its 2-byte length (or the long form), NULL as its marker, in `type`'s wire form.
Status appendMarkedValue(protocol::ByteBuffer& frame, const Cell& cell, const ColumnType& type,
                         std::string_view charset, protocol::CharsetCodec& codec);

// One row of the row layout, under the row id `rowId`.
Status appendRowLayoutRow(protocol::ByteBuffer& frame, std::span<const ColumnInfo> columns,
                          std::span<const Cell> row, std::int64_t rowId, std::string_view charset,
                          protocol::CharsetCodec& codec);

// `rows` as a page of the batch column layout; zone-less date-times carry `clientTimeZone`.
Status appendBatchPage(protocol::ByteBuffer& frame, std::span<const ColumnInfo> columns,
                       std::span<const std::vector<Cell>> rows, std::string_view charset,
                       protocol::CharsetCodec& codec, std::int16_t clientTimeZone);

}  // namespace varn::server
