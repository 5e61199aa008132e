// Where a large object lives on the server: the locator a BLOB or CLOB column value starts with,
// in the layout with owner fields (NewLobFlag) and in the short one without, and the control
// block that names a server value when it is bound back to its own session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/types/column.h"
#include "varn/result.h"

namespace varn::types {

inline constexpr std::int8_t kBlobFlag = 0;
inline constexpr std::int8_t kClobFlag = 1;

// Locator sizes before in-row data, and control block sizes, in both layouts.
inline constexpr std::size_t kLongLocatorSize = 43;
inline constexpr std::size_t kShortLocatorSize = 13;
inline constexpr std::size_t kShortControlSize = 21;
inline constexpr std::uint8_t kControlBlockMark = 2;

// The storage fields are the server's own; the client carries them as received and sends them
// back unchanged.
struct LobLocator {
  std::int8_t lobFlag = kBlobFlag;
  bool inRow = true;
  std::int64_t blobId = 0;
  std::uint32_t length = 0;  // BLOB bytes, or encoded CLOB bytes in row
  std::int16_t groupId = -1;
  std::int16_t fileId = -1;
  std::int32_t pageNo = -1;
  std::int32_t tabId = 0;
  std::int16_t colId = 0;
  std::int64_t rowId = 0;
  std::int16_t exGroupId = 0;
  std::int16_t exFileId = 0;
  std::int32_t exPageNo = 0;
  // Read cursor, moved by every piece the server sends.
  std::int16_t curFileId = -1;
  std::int32_t curPageNo = -1;
  std::int32_t totalOffset = 0;
  bool readOver = false;
};

// One piece of a server value's content.
struct LobPiece {
  std::vector<std::uint8_t> data;
  std::int64_t charLen = -1;  // characters in the piece; -1 when the server did not say
};

struct ParsedLocator {
  LobLocator locator;
  std::span<const std::uint8_t> inRowData;  // the value itself when in row; empty otherwise
};

// Reads a locator off a column value. Without NewLobFlag the owner comes from `column`. A value
// shorter than its layout or than the in-row length it declares fails with RUZE_INVALID_OBJ_BLOB.
Result<ParsedLocator> parseLocator(std::span<const std::uint8_t> value, bool newLobFlag,
                                   std::int8_t lobFlag, const Column& column);

// Writes a locator in the layout `newLobFlag` selects, with `data` in row when given.
std::vector<std::uint8_t> encodeLocator(const LobLocator& locator, bool newLobFlag,
                                        std::span<const std::uint8_t> data = {});

// The control block (43 bytes with NewLobFlag, else 21).
std::vector<std::uint8_t> buildCtlData(const LobLocator& locator, bool newLobFlag);
// The locator a control block names; RUZE_INVALID_OBJ_BLOB when it is malformed.
Result<LobLocator> parseCtlData(std::span<const std::uint8_t> block, bool newLobFlag);

}  // namespace varn::types
