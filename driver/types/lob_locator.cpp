/*
 * Converts between LobLocator and the two byte forms that name a large object: the locator at the
 * start of a column value, and the control block sent when a value is bound back. parseLocator and
 * encodeLocator handle the first, parseCtlData and buildCtlData the second, and they share one
 * table of offsets and the field helpers. The caller's newLobFlag picks the layout, long with
 * owner fields or short without. The bytes do not say which it is, so reader and writer must be
 * given the same flag.
 */
#include "driver/types/lob_locator.h"

#include <fmt/format.h>

#include "driver/errors.h"
#include "driver/util/little_endian.h"

namespace varn::types {
namespace {

using protocol::loadLittleEndian;
using protocol::storeLittleEndian;

// Byte offsets of the fields, packed without gaps and common to locators and control blocks. The
// short locator stops before kGroupId (13) and the short control block before kTabId (21);
// kExPageNo at 39 plus its four bytes makes the 43 of kLongLocatorSize. Moving one field means
// moving those after it and the sizes.
constexpr std::size_t kInRowFlag = 0;
constexpr std::size_t kBlobId = 1;
constexpr std::size_t kLength = 9;
constexpr std::size_t kGroupId = 13;
constexpr std::size_t kFileId = 15;
constexpr std::size_t kPageNo = 17;
constexpr std::size_t kTabId = 21;
constexpr std::size_t kColId = 25;
constexpr std::size_t kRowId = 27;
constexpr std::size_t kExGroupId = 35;
constexpr std::size_t kExFileId = 37;
constexpr std::size_t kExPageNo = 39;

Error malformed(std::string_view what, std::size_t size) {
  return errors::RUZE_INVALID_OBJ_BLOB.raise(fmt::format("\t{} of {} bytes", what, size));
}

// Storage position and owner fields: shared by locators and control blocks.
void readPosition(const std::uint8_t* at, LobLocator& locator) {
  locator.groupId = loadLittleEndian<std::int16_t>(at + kGroupId);
  locator.fileId = loadLittleEndian<std::int16_t>(at + kFileId);
  locator.pageNo = loadLittleEndian<std::int32_t>(at + kPageNo);
}

void readOwner(const std::uint8_t* at, LobLocator& locator) {
  locator.tabId = loadLittleEndian<std::int32_t>(at + kTabId);
  locator.colId = loadLittleEndian<std::int16_t>(at + kColId);
  locator.rowId = loadLittleEndian<std::int64_t>(at + kRowId);
  locator.exGroupId = loadLittleEndian<std::int16_t>(at + kExGroupId);
  locator.exFileId = loadLittleEndian<std::int16_t>(at + kExFileId);
  locator.exPageNo = loadLittleEndian<std::int32_t>(at + kExPageNo);
}

void writePositionAndOwner(std::uint8_t* at, const LobLocator& locator, bool newLobFlag) {
  storeLittleEndian<std::int16_t>(at + kGroupId, locator.groupId);
  storeLittleEndian<std::int16_t>(at + kFileId, locator.fileId);
  storeLittleEndian<std::int32_t>(at + kPageNo, locator.pageNo);
  if (!newLobFlag) return;
  storeLittleEndian<std::int32_t>(at + kTabId, locator.tabId);
  storeLittleEndian<std::int16_t>(at + kColId, locator.colId);
  storeLittleEndian<std::int64_t>(at + kRowId, locator.rowId);
  storeLittleEndian<std::int16_t>(at + kExGroupId, locator.exGroupId);
  storeLittleEndian<std::int16_t>(at + kExFileId, locator.exFileId);
  storeLittleEndian<std::int32_t>(at + kExPageNo, locator.exPageNo);
}

}  // namespace

Result<ParsedLocator> parseLocator(std::span<const std::uint8_t> value, bool newLobFlag,
                                   std::int8_t lobFlag, const Column& column) {
  const std::size_t header = newLobFlag ? kLongLocatorSize : kShortLocatorSize;
  // The flag and the length lie within the first 13 bytes in both layouts, so this check lets them
  // be read before it is known whether more bytes are needed.
  if (value.size() < kShortLocatorSize) return malformed("locator", value.size());
  ParsedLocator parsed;
  LobLocator& locator = parsed.locator;
  locator.lobFlag = lobFlag;
  locator.tabId = column.lobTabId;
  locator.colId = column.lobColId;
  locator.inRow = value[kInRowFlag] == 1;
  locator.blobId = loadLittleEndian<std::int64_t>(value.data() + kBlobId);
  locator.length = loadLittleEndian<std::uint32_t>(value.data() + kLength);
  // The position exists in the short layout only for values kept off row.
  if (newLobFlag || !locator.inRow) {
    if (value.size() < std::max(header, kShortControlSize)) {
      return malformed("locator", value.size());
    }
    if (!locator.inRow) readPosition(value.data(), locator);
    if (newLobFlag) readOwner(value.data(), locator);
  }
  // Copied after readPosition so that reading starts at the value's first page; for an in-row
  // value both stay -1.
  locator.curFileId = locator.fileId;
  locator.curPageNo = locator.pageNo;
  if (locator.inRow) {
    // The checks above ensure that the size is at least `header`, so the subtraction cannot wrap.
    // A short in-row value of 20 bytes leaves 7 for data: a declared length of 8 fails, and one of
    // 5 leaves two bytes unused.
    if (value.size() - header < locator.length) return malformed("in-row value", value.size());
    parsed.inRowData = value.subspan(header, locator.length);
  }
  return parsed;
}

std::vector<std::uint8_t> encodeLocator(const LobLocator& locator, bool newLobFlag,
                                        std::span<const std::uint8_t> data) {
  const bool inRow = locator.inRow;
  std::size_t header = newLobFlag ? kLongLocatorSize : kShortLocatorSize;
  if (!newLobFlag && !inRow) header = kShortControlSize;
  std::vector<std::uint8_t> out(header + (inRow ? data.size() : 0));
  out[kInRowFlag] = inRow ? 1 : 0;
  storeLittleEndian<std::int64_t>(out.data() + kBlobId, locator.blobId);
  // In row the length comes from `data`, not from the locator, so that parseLocator finds as many
  // bytes as the header declares.
  storeLittleEndian<std::uint32_t>(
      out.data() + kLength, inRow ? static_cast<std::uint32_t>(data.size()) : locator.length);
  if (newLobFlag || !inRow) writePositionAndOwner(out.data(), locator, newLobFlag);
  if (inRow) std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(header));
  return out;
}

std::vector<std::uint8_t> buildCtlData(const LobLocator& locator, bool newLobFlag) {
  std::vector<std::uint8_t> out(newLobFlag ? kLongLocatorSize : kShortControlSize);
  out[kInRowFlag] = kControlBlockMark;
  storeLittleEndian<std::int64_t>(out.data() + kBlobId, locator.blobId);
  storeLittleEndian<std::uint32_t>(out.data() + kLength, 0xFFFFFFFF);
  writePositionAndOwner(out.data(), locator, newLobFlag);
  return out;
}

Result<LobLocator> parseCtlData(std::span<const std::uint8_t> block, bool newLobFlag) {
  const std::size_t size = newLobFlag ? kLongLocatorSize : kShortControlSize;
  // The size must match exactly and is tested first, so an empty block is never indexed. The
  // length field is not read back and stays 0 in the result.
  if (block.size() != size || block[kInRowFlag] != kControlBlockMark) {
    return malformed("control block", block.size());
  }
  LobLocator locator;
  locator.inRow = false;
  locator.blobId = loadLittleEndian<std::int64_t>(block.data() + kBlobId);
  readPosition(block.data(), locator);
  if (newLobFlag) readOwner(block.data(), locator);
  return locator;
}

}  // namespace varn::types
