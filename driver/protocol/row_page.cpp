#include "driver/protocol/row_page.h"

#include <algorithm>
#include <string>
#include <utility>

#include "driver/errors.h"

namespace varn::protocol {
namespace {

constexpr std::size_t kRowIdSize = 8;

Error malformed(const std::string& what) {
  return errors::RUZE_MSG_CHECK_ERROR.raise("\trow page: " + what);
}

// Each row is 2 skipped bytes, the 8-byte row id, 2 skipped bytes per column, then one marked
// value per column.
Status readRowLayout(ByteBuffer& buffer, std::uint32_t columnCount, std::uint32_t rowCount,
                     RowData& rows) {
  // Each row needs its prefix and a length per column: a count that cannot fit is refused
  // before anything is reserved for it.
  const std::size_t minRowBytes = 2 + kRowIdSize + 4 * std::size_t{columnCount};
  // With 3 columns a row takes at least 2 + 8 + 12 = 22 bytes, so 100 remaining bytes allow 4 rows
  // at most. Dividing, rather than multiplying by rowCount, avoids overflow.
  if (rowCount > buffer.remaining() / minRowBytes) {
    return malformed(std::to_string(rowCount) + " rows do not fit the reply");
  }
  // The remaining bytes bound all that the loop can copy, so the value store does not grow while
  // it is filled.
  rows.reset(rowCount, std::size_t{columnCount} + 1, buffer.remaining());
  for (std::uint32_t r = 0; r < rowCount; ++r) {
    VARN_TRY(buffer.skip(2));
    VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> rowId, buffer.readSpan(kRowIdSize));
    rows.set(r, 0, rowId);
    VARN_TRY(buffer.skip(2 * std::int64_t{columnCount}));
    for (std::uint32_t c = 0; c < columnCount; ++c) {
      VARN_ASSIGN_OR_RETURN(std::optional<std::span<const std::uint8_t>> value,
                            readMarkedSpan(buffer));
      // A NULL leaves the cell as reset made it; a value of length 0 is stored and so stays
      // distinct from NULL.
      if (value) rows.set(r, c + 1, *value);
    }
  }
  return okStatus();
}

// Reads one value that the null flags marked present; how many bytes it takes depends on the
// column type alone or on lengths in front of it.
Status readBatchValue(ByteBuffer& buffer, std::int32_t columnType, RowData& rows, std::size_t row,
                      std::size_t slot) {
  std::size_t width = 0;
  switch (batchValueForm(columnType, width)) {
    case BatchValueForm::Padded: {
      VARN_ASSIGN_OR_RETURN(std::uint32_t pad, buffer.readInt<std::uint32_t>());
      VARN_ASSIGN_OR_RETURN(std::uint32_t length, buffer.readInt<std::uint32_t>());
      const std::size_t total = std::size_t{pad} + length;
      VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> bytes, buffer.readSpan(total));
      std::span<std::uint8_t> stored = rows.set(row, slot, bytes);
      // The padding occupies bytes on the wire too, but its content is replaced by spaces. With
      // pad 3 and length 5, 8 bytes are copied and the last 3 become 0x20.
      std::fill(stored.end() - pad, stored.end(), std::uint8_t{0x20});
      return okStatus();
    }
    case BatchValueForm::Fixed: {
      VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> bytes, buffer.readSpan(width));
      rows.set(row, slot, bytes);
      return okStatus();
    }
    case BatchValueForm::LengthPrefixed: {
      VARN_ASSIGN_OR_RETURN(std::uint32_t length, buffer.readInt<std::uint32_t>());
      VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> bytes, buffer.readSpan(length));
      rows.set(row, slot, bytes);
      return okStatus();
    }
    case BatchValueForm::None:
      break;
  }
  // A type without a form consumes no bytes and is stored as an empty value, not as NULL.
  rows.set(row, slot, {});
  return okStatus();
}

// The page starts with its row and column counts, 9 skipped bytes, a 2-byte type code per column
// and 4 skipped bytes per column. The values follow column by column, each column led by its null
// information.
Status readBatchLayout(ByteBuffer& buffer, std::uint32_t columnCount, std::uint32_t headerRowCount,
                       std::int32_t rowIdColumn, RowData& rows) {
  VARN_ASSIGN_OR_RETURN(std::uint32_t rowCount, buffer.readInt<std::uint32_t>());
  VARN_ASSIGN_OR_RETURN(std::uint16_t pageColumns, buffer.readInt<std::uint16_t>());
  // Rows of every result column are allocated before their values are read, so the count is
  // held both to what the reply header declared and to one byte per row and column of what
  // remains: every real page spends at least a null flag or a value byte on each, and a few
  // bytes must not make the client allocate gigabytes.
  if (rowCount > headerRowCount) {
    return malformed(std::to_string(rowCount) + " rows where the reply declares " +
                     std::to_string(headerRowCount));
  }
  // The product is taken in 64 bits so it cannot wrap, and a result without columns still counts
  // one byte per row.
  if (std::uint64_t{rowCount} * std::max<std::uint32_t>(columnCount, 1) > buffer.remaining()) {
    return malformed(std::to_string(rowCount) + " rows of " + std::to_string(columnCount) +
                     " columns do not fit the reply");
  }
  VARN_TRY(buffer.skip(4 + 4 + 1));
  std::vector<std::int32_t> types(pageColumns);
  for (std::int32_t& type : types) {
    VARN_ASSIGN_OR_RETURN(std::uint16_t code, buffer.readInt<std::uint16_t>());
    type = code;
  }
  VARN_TRY(buffer.skip(4 * std::int64_t{pageColumns}));

  // One page column more than the result has means the row id travels as a column of its own.
  // Otherwise a row-id column is one of the result's columns, and its value is copied to slot 0 at
  // the end.
  const bool direct = rowIdColumn >= 0 && pageColumns == columnCount + 1;
  // Maps a page column to its slot. In a direct page with rowIdColumn 1, columns 0, 1, 2, 3 go to
  // slots 1, 0, 2, 3; in other pages column i goes to slot i + 1.
  auto slotOf = [&](std::int32_t i) -> std::int32_t {
    if (!direct) return i + 1;
    if (i == rowIdColumn) return 0;
    return i > rowIdColumn ? i : i + 1;
  };
  // These two checks keep each slot within the columnCount + 1 that a row holds; RowData::set does
  // no bounds check itself.
  if (direct && rowIdColumn >= pageColumns) return malformed("row-id column outside the page");
  if (!direct && (pageColumns > columnCount ||
                  (rowIdColumn >= 0 && static_cast<std::uint32_t>(rowIdColumn) >= columnCount))) {
    return malformed("page columns do not match the result's");
  }

  rows.reset(rowCount, std::size_t{columnCount} + 1, buffer.remaining());
  std::vector<std::uint8_t> present(rowCount);
  // A page with fewer columns than the result leaves the remaining slots NULL.
  for (std::int32_t i = 0; i < pageColumns; ++i) {
    VARN_ASSIGN_OR_RETURN(std::int32_t allPresent, buffer.readInt<std::int32_t>());
    // A marker of 1 means no flags follow; any other value is followed by one byte per row, 0 for
    // NULL. Both branches overwrite the whole of `present`, so nothing carries over from the
    // previous column.
    if (allPresent == 1) {
      std::fill(present.begin(), present.end(), std::uint8_t{1});
    } else {
      VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> flags, buffer.readSpan(rowCount));
      std::copy(flags.begin(), flags.end(), present.begin());
    }
    const std::int32_t slot = slotOf(i);
    for (std::uint32_t r = 0; r < rowCount; ++r) {
      // A NULL has no bytes among the values, so reading one here would shift all that follow.
      if (present[r] == 0) continue;
      VARN_TRY(readBatchValue(buffer, types[i], rows, r, static_cast<std::size_t>(slot)));
    }
  }
  if (!direct && rowIdColumn >= 0) {
    for (std::uint32_t r = 0; r < rowCount; ++r) {
      // Only the cell is copied, so both slots refer to the same stored bytes, and a NULL stays
      // NULL.
      rows.copySlot(r, static_cast<std::size_t>(rowIdColumn) + 1, 0);
    }
  }
  return okStatus();
}

}  // namespace

// Lengths up to 65533 stand for themselves, 65534 is NULL, and 65535 announces a 4-byte length: FF
// FF 00 00 01 00 is followed by 65536 bytes. The span does not own its bytes, so callers copy what
// they keep.
Result<std::optional<std::span<const std::uint8_t>>> readMarkedSpan(ByteBuffer& buffer) {
  VARN_ASSIGN_OR_RETURN(std::uint16_t length, buffer.readInt<std::uint16_t>());
  if (length == 65534) return std::optional<std::span<const std::uint8_t>>();
  std::size_t n = length;
  if (length == 65535) {
    VARN_ASSIGN_OR_RETURN(std::uint32_t longLength, buffer.readInt<std::uint32_t>());
    n = longLength;
  }
  VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> bytes, buffer.readSpan(n));
  return std::optional(bytes);
}

Result<WireValue> readMarkedValue(ByteBuffer& buffer) {
  VARN_ASSIGN_OR_RETURN(std::optional<std::span<const std::uint8_t>> bytes, readMarkedSpan(buffer));
  if (!bytes) return WireValue{};
  return WireValue(std::in_place, bytes->begin(), bytes->end());
}

// fixedWidth is set only for the Fixed form, 24 for type 21 for instance; for other forms the
// caller's value stays untouched.
BatchValueForm batchValueForm(std::int32_t columnType, std::size_t& fixedWidth) {
  switch (columnType) {
    case 0:
    case 1:
    case 2:
    case 12:
    case 17:
    case 18:
    case 19:
      return BatchValueForm::Padded;
    case 3:
    case 5:
    case 6:
    case 7:
    case 10:
    case 13:
    case 28:
      fixedWidth = 4;
      return BatchValueForm::Fixed;
    case 8:
    case 11:
      fixedWidth = 8;
      return BatchValueForm::Fixed;
    case 9:
      return BatchValueForm::LengthPrefixed;
    case 14:
    case 15:
    case 16:
    case 20:
    case 22:
    case 23:
      fixedWidth = 12;
      return BatchValueForm::Fixed;
    case 21:
      fixedWidth = 24;
      return BatchValueForm::Fixed;
    case 26:
    case 27:
      fixedWidth = 13;
      return BatchValueForm::Fixed;
    default:
      return BatchValueForm::None;
  }
}

bool batchLayoutCarries(std::int32_t columnType) {
  std::size_t width = 0;
  return batchValueForm(columnType, width) != BatchValueForm::None;
}

Result<RowPage> readRowPage(ByteBuffer& buffer, std::uint32_t columnCount, std::uint32_t rowCount,
                            bool batchLayout, std::int32_t rowIdColumn, RowData storage) {
  const std::int64_t start = buffer.cursor();
  // The storage moves into the page, so when decoding fails it is released and not handed back to
  // the caller.
  RowPage page{std::move(storage)};
  if (batchLayout) {
    VARN_TRY(readBatchLayout(buffer, columnCount, rowCount, rowIdColumn, page.rows));
  } else {
    VARN_TRY(readRowLayout(buffer, columnCount, rowCount, page.rows));
  }
  // Measured by cursor movement, so skipped fields and null flags count as well as values.
  page.byteSize = buffer.cursor() - start;
  return page;
}

Status readTableVersions(ByteBuffer& buffer, std::vector<std::int32_t>& tableIds,
                         std::vector<std::int64_t>& stamps) {
  VARN_ASSIGN_OR_RETURN(std::uint16_t count, buffer.readInt<std::uint16_t>());
  // Each entry is a 4-byte id and an 8-byte stamp, so 3 entries need 36 bytes. Checking first
  // means a short reply adds nothing to either vector.
  if (std::size_t{count} * 12 > buffer.remaining()) {
    return malformed("table versions run past the reply");
  }
  tableIds.reserve(count);
  stamps.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    VARN_ASSIGN_OR_RETURN(std::int32_t id, buffer.readInt<std::int32_t>());
    VARN_ASSIGN_OR_RETURN(std::int64_t stamp, buffer.readInt<std::int64_t>());
    // Entries are appended, not replaced; an id and its stamp share an index as long as both
    // vectors start out equally long.
    tableIds.push_back(id);
    stamps.push_back(stamp);
  }
  return okStatus();
}

}  // namespace varn::protocol
