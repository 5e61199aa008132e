// The shared core of VarnBlob and VarnClob: the locator, what the client holds of the value, and
// the channel its pieces are read through. The channel is the session's business (see
// driver/session/lob_channel.h); values only ask it for lengths and pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/types/column.h"
#include "driver/types/lob_locator.h"
#include "driver/types/session_settings.h"
#include "driver/types/type_codes.h"
#include "varn/lob.h"
#include "varn/result.h"
#include "varn/sql/value.h"

namespace varn::types {

// The session a server-held value is read through.
class LobChannel {
 public:
  virtual ~LobChannel() = default;
  virtual Result<std::int64_t> length(const LobLocator& locator) = 0;
  // `length` bytes (BLOB) or characters (CLOB) from the 0-based `start`; moves the locator's
  // read cursor.
  virtual Result<LobPiece> read(LobLocator& locator, std::int32_t start, std::int32_t length) = 0;
  // Server text to UTF-8.
  virtual Result<std::string> decodeText(std::span<const std::uint8_t> bytes) = 0;
  // Identifies the session, so that a value bound back to it can go as its control block.
  virtual const void* session() const = 0;
  virtual bool newLobFlag() const = 0;
};

struct LobCore {
  LobLocator locator;
  bool valid = true;  // false for NULL
  bool local = true;  // made on the client: no server copy
  bool fetchAll = false;
  bool freed = false;
  std::int64_t length = -1;        // bytes (BLOB) or characters (CLOB); -1 until known
  std::vector<std::uint8_t> data;  // BLOB content held on the client
  std::string text;                // CLOB content held on the client, UTF-8
  std::shared_ptr<LobChannel> channel;

  bool heldOnClient() const { return local || locator.inRow || fetchAll; }
  // Lives on the server and can be named there by its control block.
  bool onServer() const { return !heldOnClient() && channel != nullptr; }
};

// A BLOB or CLOB, other than a composite object kept in a BLOB.
constexpr bool isLargeObject(const Column& column) {
  return column.colType == kClob || (column.colType == kBlob && column.scale != kObjectBlobScale);
}

// Length in bytes or characters, asked of the server once.
Result<std::int64_t> lobLength(LobCore& core);
Result<std::vector<std::uint8_t>> blobBytes(LobCore& core, std::int64_t pos, std::int32_t length);
Result<std::string> clobSubString(LobCore& core, std::int64_t pos, std::int32_t length);

// newBlobFromDB / newClobFromDB: a value from a column's locator; with `fetchAll` the content is
// read at once (a failure there shows at the first read).
Result<VarnBlob> blobFromLocator(std::span<const std::uint8_t> value, const Column& column,
                                 std::shared_ptr<LobChannel> channel, bool fetchAll);
Result<VarnClob> clobFromLocator(std::span<const std::uint8_t> value, const Column& column,
                                 std::shared_ptr<LobChannel> channel, bool fetchAll);

// The row value of a BLOB or CLOB column: a VarnBlob or VarnClob (read whole when lobMode is 2),
// or the whole bytes or text for the LONGVARBINARY and LONGVARCHAR type names and, with
// clobToBytes, a CLOB's UTF-8 bytes.
Result<sql::Value> lobColumnValue(std::span<const std::uint8_t> value, const Column& column,
                                  std::shared_ptr<LobChannel> channel,
                                  const SessionSettings& settings);

// Characters in UTF-8 text, and the byte offset of character `index` (the size when past it).
std::size_t utf8Length(std::string_view text);
std::size_t utf8Offset(std::string_view text, std::size_t index);

}  // namespace varn::types
