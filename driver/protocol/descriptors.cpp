/*
 * Parses the column or parameter descriptors of a reply from the buffer's cursor. The data comes
 * in two parts: first all the descriptors back to back, then one type descriptor for each entry of
 * composite type. The helpers each consume their own stretch and leave the cursor at the next, so
 * they must be called in wire order, and a field read or skipped wrongly would shift everything
 * after it. The first failed read ends the parse and its error is returned in place of a list.
 */
#include "driver/protocol/descriptors.h"

#include <algorithm>
#include <string>

#include "driver/errors.h"
#include "driver/types/composite/type_descriptor.h"
#include "driver/types/type_codes.h"

namespace varn::protocol {
namespace {

using types::Column;
using types::Parameter;

// The fixed part of one descriptor: three codes, the nullable word, the flags and the skipped
// words, and the four name lengths. Used to bound a count from the wire before reserving.
constexpr std::size_t kMinDescriptorBytes = 4 * 4 + 2 + 4 + 2 + 4 * 2;

constexpr std::uint16_t kFlagIdentity = 0x1;
constexpr std::uint16_t kFlagLob = 0x2;
constexpr std::uint16_t kFlagReadonly = 0x4;
constexpr std::uint16_t kFlagClientTyped = 0x8;
constexpr std::uint16_t kFlagHasDefault = 0x100;

Error malformed(const std::string& what) {
  return errors::RUZE_MSG_CHECK_ERROR.raise("\t" + what);
}

// Type, precision, scale and nullable into `column`; returns the flags word.
Result<std::uint16_t> readPrefix(ByteBuffer& buffer, Column& column) {
  // These reads take 18 bytes: four 4-byte values and the 2-byte flags. The flags go back to the
  // caller because columns and parameters use different bits of them; only the large-object bit is
  // common and is stored here.
  VARN_ASSIGN_OR_RETURN(column.colType, buffer.readInt<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(column.prec, buffer.readInt<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(column.scale, buffer.readInt<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(std::int32_t nullable, buffer.readInt<std::int32_t>());
  column.nullable = nullable != 0;
  VARN_ASSIGN_OR_RETURN(std::uint16_t flags, buffer.readInt<std::uint16_t>());
  column.lob = (flags & kFlagLob) != 0;
  return flags;
}

// The four lengths and the name, type name, table name and schema name texts.
Status readNames(ByteBuffer& buffer, Column& column, std::string_view charset,
                 CharsetCodec& codec) {
  std::uint16_t lengths[4];
  // All four lengths precede the first text, so they are collected before any name is read.
  // Lengths 2, 7, 0 and 3 are followed by 12 bytes of text, and the third name is empty.
  for (std::uint16_t& length : lengths) {
    VARN_ASSIGN_OR_RETURN(length, buffer.readInt<std::uint16_t>());
  }
  // The order of these pointers is the order of the texts on the wire.
  std::string* texts[4] = {&column.name, &column.typeName, &column.tableName, &column.schemaName};
  for (int i = 0; i < 4; ++i) {
    VARN_ASSIGN_OR_RETURN(*texts[i], buffer.readString(lengths[i], charset, codec));
  }
  return okStatus();
}

// The large-object table and column ids, when the descriptor says it holds large objects.
Status readLobIds(ByteBuffer& buffer, Column& column) {
  // Without the flag the ids take no bytes at all, so reading them anyway would consume the start
  // of the next descriptor. This relies on readPrefix having set lob.
  if (!column.lob) return okStatus();
  VARN_ASSIGN_OR_RETURN(column.lobTabId, buffer.readInt<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(column.lobColId, buffer.readInt<std::int16_t>());
  return okStatus();
}

// Reads the type descriptor that follows the list for each composite column, in column order.
Status readTypeDescriptors(ByteBuffer& buffer, std::vector<Column*> columns,
                           std::string_view charset, CharsetCodec& codec) {
  for (Column* column : columns) {
    // Other columns have no entry in this part, so nothing is consumed for them.
    if (!types::isCompositeType(column->colType, column->scale)) continue;
    // Unpacking works on a separate cursor over the bytes not yet read, which leaves the buffer's
    // own cursor in place. The skip below moves it by the amount consumed, so that the next
    // composite column starts at its own descriptor.
    types::ByteCursor cursor(buffer.bytes().subspan(static_cast<std::size_t>(buffer.cursor())));
    VARN_ASSIGN_OR_RETURN(column->typeDescriptor,
                          types::TypeDescriptor::unpack(cursor, charset, codec));
    VARN_TRY(buffer.skip(static_cast<std::int64_t>(cursor.offset())));
  }
  return okStatus();
}

Result<Column> readColumn(ByteBuffer& buffer, bool readBaseNames, std::string_view charset,
                          CharsetCodec& codec) {
  Column column;
  VARN_ASSIGN_OR_RETURN(std::uint16_t flags, readPrefix(buffer, column));
  column.identity = (flags & kFlagIdentity) != 0;
  column.readonly = (flags & kFlagReadonly) != 0;
  // These 6 bytes sit where a parameter has 4 skipped bytes and its 2-byte ioType.
  VARN_TRY(buffer.skip(4 + 2));
  VARN_TRY(readNames(buffer, column, charset, codec));
  if (readBaseNames) {
    // The base name lies between the four names and the large-object ids, and carries its own
    // 4-byte length. If the caller's flag does not match what was sent, the rest of the list is
    // misread.
    VARN_ASSIGN_OR_RETURN(column.baseName, buffer.readLongString(charset, codec));
  }
  VARN_TRY(readLobIds(buffer, column));
  types::deriveMask(column);
  return column;
}

Result<Parameter> readParameter(ByteBuffer& buffer, std::string_view charset, CharsetCodec& codec) {
  Parameter param;
  Column& column = param.column;
  VARN_ASSIGN_OR_RETURN(std::uint16_t flags, readPrefix(buffer, column));
  param.hasDefault = (flags & kFlagHasDefault) != 0;
  param.typeFlag =
      (flags & kFlagClientTyped) != 0 ? types::TypeFlag::kClient : types::TypeFlag::kServer;
  VARN_TRY(buffer.skip(4));
  VARN_ASSIGN_OR_RETURN(std::int16_t ioType, buffer.readInt<std::int16_t>());
  param.ioType = static_cast<types::IoType>(ioType);
  VARN_TRY(readNames(buffer, column, charset, codec));
  VARN_TRY(readLobIds(buffer, column));
  types::deriveMask(column);
  return param;
}

}  // namespace

Result<std::vector<Column>> readColumns(ByteBuffer& buffer, std::int32_t count, bool readBaseNames,
                                        std::string_view charset, CharsetCodec& codec) {
  // This must come before the cast below, which would turn -1 into a huge size.
  if (count < 0) {
    return malformed("negative column count");
  }
  std::vector<Column> columns;
  // The reservation is limited to what the remaining bytes could hold: with 3200 bytes left and 32
  // per descriptor, at most 100 entries, even if the count says a million. The loop still runs to
  // the full count and fails at the first read past the end.
  columns.reserve(std::min<std::size_t>(static_cast<std::size_t>(count),
                                        buffer.remaining() / kMinDescriptorBytes));
  for (std::int32_t i = 0; i < count; ++i) {
    VARN_ASSIGN_OR_RETURN(Column column, readColumn(buffer, readBaseNames, charset, codec));
    columns.push_back(std::move(column));
  }
  std::vector<Column*> described;
  // Pointers are taken only once the vector is complete, since a later push_back could move the
  // columns and leave them dangling.
  for (Column& column : columns) described.push_back(&column);
  VARN_TRY(readTypeDescriptors(buffer, std::move(described), charset, codec));
  return columns;
}

Result<std::vector<Parameter>> readParameters(ByteBuffer& buffer, std::uint32_t count,
                                              std::string_view charset, CharsetCodec& codec) {
  // An impossible count is refused outright here, not just capped for the reservation: 3200
  // remaining bytes allow 100 parameters and 101 fail. Dividing the remaining bytes also avoids a
  // product that could overflow.
  if (count > buffer.remaining() / kMinDescriptorBytes) {
    return malformed("parameter descriptors run past the reply");
  }
  std::vector<Parameter> params;
  params.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    VARN_ASSIGN_OR_RETURN(Parameter param, readParameter(buffer, charset, codec));
    params.push_back(std::move(param));
  }
  std::vector<Column*> columns;
  // The type descriptors are stored through these pointers, directly into the parameters that are
  // returned.
  for (Parameter& param : params) columns.push_back(&param.column);
  VARN_TRY(readTypeDescriptors(buffer, std::move(columns), charset, codec));
  return params;
}

}  // namespace varn::protocol
