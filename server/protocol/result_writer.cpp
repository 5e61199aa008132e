/*
 * Turns column descriptions, parameter descriptions and cell values into bytes appended to a reply
 * frame. Descriptors reserve their name lengths as zeros first, and appendName fills each one in
 * as it adds the text. Row-layout pages pass each cell through appendMarkedValue, while batch
 * pages regroup the same cells column by column. Nothing is kept between calls except what the
 * codec holds. An error can leave a half-written entry in the frame, so the caller has to discard
 * the frame rather than send it.
 */
#include "server/protocol/result_writer.h"

#include <limits>

#include "driver/protocol/statement_requests.h"
#include "driver/types/type_codes.h"
#include "server/engine/composite_types.h"
#include "server/engine/server_errors.h"
#include "server/protocol/wire_values.h"

namespace varn::server {
namespace {

// Parameter flag bit: the client value decides the type.
constexpr std::uint16_t kOpenTypeFlag = 0x8;

// `lengthAt` must point at a 2-byte slot already in the frame. The text goes at the frame's end,
// so calls have to follow the order of the slots.
Status appendName(protocol::ByteBuffer& frame, std::size_t lengthAt, std::string_view text,
                  std::string_view charset, protocol::CharsetCodec& codec) {
  VARN_ASSIGN_OR_RETURN(std::string_view encoded, codec.encode(text, charset));
  // The limit and the stored length count encoded bytes: a name of two common Chinese characters
  // counts 6 in UTF-8 but 4 in GBK.
  if (encoded.size() > std::numeric_limits<std::uint16_t>::max()) {
    return serverError(kErrInternal, "name too long for a descriptor");
  }
  VARN_TRY(frame.putInt<std::uint16_t>(lengthAt, static_cast<std::uint16_t>(encoded.size())));
  frame.appendBytes(encoded);
  return okStatus();
}

// A value of exactly kMaxShortLength bytes still takes the short form. One byte more costs a
// 6-byte prefix: the long marker, then a 4-byte length.
Status appendValue(protocol::ByteBuffer& frame, std::span<const std::uint8_t> value) {
  if (value.size() <= protocol::marker::kMaxShortLength) {
    frame.appendInt<std::uint16_t>(static_cast<std::uint16_t>(value.size()));
  } else {
    // The largest length accepted is 4294967294; checking before the cast keeps a longer value
    // from being written with a wrapped length.
    if (value.size() > std::numeric_limits<std::uint32_t>::max() - 1) {
      return serverError(kErrInternal, "value too long");
    }
    frame.appendInt<std::uint16_t>(protocol::marker::kLongLength);
    frame.appendInt<std::uint32_t>(static_cast<std::uint32_t>(value.size()));
  }
  frame.appendBytes(value);
  return okStatus();
}

// After a descriptor list, the type descriptor of each composite entry, in order.
Status appendTypeDescriptor(protocol::ByteBuffer& frame, const ColumnType& type) {
  // Other types add nothing, so a reader has to tell from the code and scale already sent which
  // entries have a descriptor here.
  if (!types::isCompositeType(type.code, type.scale)) return okStatus();
  const CompositeType* composite = findCompositeType(type.typeName);
  if (composite == nullptr) {
    return serverError(kErrInternal, "no descriptor for type " + type.typeName);
  }
  frame.appendBytes(composite->descriptor);
  return okStatus();
}

}  // namespace

Status appendColumnDescriptors(protocol::ByteBuffer& frame, std::span<const ColumnInfo> columns,
                               std::string_view charset, protocol::CharsetCodec& codec) {
  for (const ColumnInfo& column : columns) {
    frame.appendInt<std::int32_t>(column.type.code);
    frame.appendInt<std::int32_t>(column.type.precision);
    frame.appendInt<std::int32_t>(column.type.scale);
    frame.appendInt<std::int32_t>(column.nullable ? 1 : 0);
    // The bits combine: an identity column that is also read-only gets 5.
    std::uint16_t flags = (column.identity ? 0x1 : 0) | (column.readonly ? 0x4 : 0);
    frame.appendInt<std::uint16_t>(flags);
    frame.appendInt<std::uint32_t>(0);
    frame.appendInt<std::uint16_t>(0);
    const std::size_t lengths = frame.length();
    // These slots are filled in below, the text at index i using the one at `lengths + 2 * i`, so
    // the table name's length lands 4 bytes in.
    for (int i = 0; i < 4; ++i) frame.appendInt<std::uint16_t>(0);
    const std::string_view texts[4] = {column.name, column.type.typeName, column.tableName,
                                       column.schemaName};
    for (std::size_t i = 0; i < 4; ++i) {
      VARN_TRY(appendName(frame, lengths + 2 * i, texts[i], charset, codec));
    }
  }
  // A second pass, because type descriptors come after the whole column list, not after their own
  // column.
  for (const ColumnInfo& column : columns) VARN_TRY(appendTypeDescriptor(frame, column.type));
  return okStatus();
}

namespace {

Status appendParameterDescriptor(protocol::ByteBuffer& frame, const ParameterInfo& param,
                                 std::uint16_t flags, std::string_view charset,
                                 protocol::CharsetCodec& codec) {
  frame.appendInt<std::int32_t>(param.type.code);
  frame.appendInt<std::int32_t>(param.type.precision);
  frame.appendInt<std::int32_t>(param.type.scale);
  frame.appendInt<std::int32_t>(1);  // nullable
  frame.appendInt<std::uint16_t>(flags);
  frame.appendInt<std::uint32_t>(0);
  frame.appendInt<std::int16_t>(param.ioType);
  const std::size_t lengths = frame.length();
  for (int n = 0; n < 4; ++n) frame.appendInt<std::uint16_t>(0);
  VARN_TRY(appendName(frame, lengths, param.name, charset, codec));
  // With the open flag set the type name's slot stays zero and no text is added. The last two
  // slots stay zero for every parameter.
  if ((flags & kOpenTypeFlag) == 0) {
    VARN_TRY(appendName(frame, lengths + 2, param.type.typeName, charset, codec));
  }
  return okStatus();
}

}  // namespace

Status appendOpenParameterDescriptors(protocol::ByteBuffer& frame,
                                      std::span<const std::string> names, std::string_view charset,
                                      protocol::CharsetCodec& codec) {
  for (const std::string& name : names) {
    // The type fields are placeholders, and no type descriptors follow the list since no type is
    // known yet.
    ParameterInfo open{name, ColumnType{types::kUnknown, 0, 0, ""}, kParamIn};
    VARN_TRY(appendParameterDescriptor(frame, open, kOpenTypeFlag, charset, codec));
  }
  return okStatus();
}

Status appendParameterDescriptors(protocol::ByteBuffer& frame,
                                  std::span<const ParameterInfo> params, std::string_view charset,
                                  protocol::CharsetCodec& codec) {
  for (const ParameterInfo& param : params) {
    VARN_TRY(appendParameterDescriptor(frame, param, 0, charset, codec));
  }
  for (const ParameterInfo& param : params) VARN_TRY(appendTypeDescriptor(frame, param.type));
  return okStatus();
}

Status appendMarkedValue(protocol::ByteBuffer& frame, const Cell& cell, const ColumnType& type,
                         std::string_view charset, protocol::CharsetCodec& codec) {
  // NULL is settled before conversion: its marker stands where the length would be, and no bytes
  // follow.
  if (isNull(cell)) {
    frame.appendInt<std::uint16_t>(protocol::marker::kNull);
    return okStatus();
  }
  // Declared outside the conversion because the returned bytes may lie in it, and they are needed
  // until appendValue has copied them.
  WireScratch scratch;
  VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> value,
                        cellWire(cell, type, charset, codec, scratch));
  return appendValue(frame, value);
}

// `row` needs at least one cell per column, as cells are read by column index without a check.
// With three columns, 2 + 8 + 3 * 2 = 16 bytes precede the first value.
Status appendRowLayoutRow(protocol::ByteBuffer& frame, std::span<const ColumnInfo> columns,
                          std::span<const Cell> row, std::int64_t rowId, std::string_view charset,
                          protocol::CharsetCodec& codec) {
  frame.appendInt<std::uint16_t>(0);
  frame.appendInt<std::int64_t>(rowId);
  for (std::size_t c = 0; c < columns.size(); ++c) frame.appendInt<std::uint16_t>(0);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    VARN_TRY(appendMarkedValue(frame, row[c], columns[c].type, charset, codec));
  }
  return okStatus();
}

Status appendBatchPage(protocol::ByteBuffer& frame, std::span<const ColumnInfo> columns,
                       std::span<const std::vector<Cell>> rows, std::string_view charset,
                       protocol::CharsetCodec& codec, std::int16_t clientTimeZone) {
  // The fixed part is 15 bytes and each column adds 2 for its type and 4 zero bytes, so three
  // columns take 33 bytes before any data.
  frame.appendInt<std::uint32_t>(static_cast<std::uint32_t>(rows.size()));
  frame.appendInt<std::uint16_t>(static_cast<std::uint16_t>(columns.size()));
  frame.appendInt<std::uint32_t>(0);
  frame.appendInt<std::uint32_t>(0);
  frame.appendInt<std::uint8_t>(0);
  for (const ColumnInfo& column : columns) {
    frame.appendInt<std::uint16_t>(static_cast<std::uint16_t>(column.type.code));
  }
  for (std::size_t c = 0; c < columns.size(); ++c) frame.appendInt<std::uint32_t>(0);
  WireScratch scratch;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // The flag is 1 when the column has no NULL, and then no presence bytes follow. For 7, NULL, 9
    // the column is flag 0, bytes 1, 0, 1, then the two values. A page without rows writes flag 1
    // alone.
    bool anyNull = false;
    for (const std::vector<Cell>& row : rows) anyNull |= isNull(row[c]);
    frame.appendInt<std::int32_t>(anyNull ? 0 : 1);
    if (anyNull) {
      for (const std::vector<Cell>& row : rows)
        frame.appendInt<std::uint8_t>(isNull(row[c]) ? 0 : 1);
    }
    for (const std::vector<Cell>& row : rows) {
      // A NULL takes no space among the values, so only the presence bytes tell which row each
      // value belongs to.
      if (isNull(row[c])) continue;
      VARN_TRY(
          appendBatchCell(frame, row[c], columns[c].type, charset, codec, clientTimeZone, scratch));
    }
  }
  return okStatus();
}

}  // namespace varn::server
