/*
 * Builds the bodies of the two large-object requests, parses their replies, and runs each pair as
 * one exchange. lobLength and lobRead wrap an encoder and a decoder in a LobMessage and hand it to
 * the Access, which carries out the exchange. The read position lives in the caller's locator: a
 * piece request sends it and the reply supplies the next one, so successive reads have to go
 * through the same locator.
 */
#include "driver/protocol/lob_messages.h"

#include <fmt/format.h>

#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/header.h"
#include "driver/protocol/message.h"

namespace varn::protocol {
namespace {

// Takes 16 bytes (8 + 2 + 2 + 4), exactly the difference between the long and the short piece
// request.
void appendRowPosition(ByteBuffer& frame, const types::LobLocator& locator) {
  frame.appendInt<std::int64_t>(locator.rowId);
  frame.appendInt<std::int16_t>(locator.exGroupId);
  frame.appendInt<std::int16_t>(locator.exFileId);
  frame.appendInt<std::int32_t>(locator.exPageNo);
}

void appendOwner(ByteBuffer& frame, const types::LobLocator& locator) {
  frame.appendInt<std::int32_t>(locator.tabId);
  frame.appendInt<std::int16_t>(locator.colId);
  appendRowPosition(frame, locator);
}

// Turns two callables into a Message, their types deduced from the constructor call. The lambdas
// passed in below capture by reference, so a LobMessage must not outlive the function that creates
// it.
template <typename Encode, typename Decode>
class LobMessage final : public Message {
 public:
  LobMessage(Access& access, std::uint16_t command, Encode encode, Decode decode)
      : Message(access, command), encode_(std::move(encode)), decode_(std::move(decode)) {}
  Status encodeBody() override {
    encode_(buffer());
    return okStatus();
  }
  Status decodeBody() override { return decode_(buffer()); }

 private:
  Encode encode_;
  Decode decode_;
};

}  // namespace

// The body takes 17 bytes, or 39 with the 22 owner bytes. The table and column ids belong to that
// optional tail here, whereas a piece request sends them in either form.
void encodeLobLength(ByteBuffer& frame, const types::LobLocator& locator, bool newLobFlag) {
  frame.appendInt<std::int8_t>(locator.lobFlag);
  frame.appendInt<std::int64_t>(locator.blobId);
  frame.appendInt<std::int16_t>(locator.groupId);
  frame.appendInt<std::int16_t>(locator.fileId);
  frame.appendInt<std::int32_t>(locator.pageNo);
  if (newLobFlag) appendOwner(frame, locator);
}

Result<std::int64_t> decodeLobLengthReply(ByteBuffer& frame) {
  VARN_TRY(frame.setCursor(kHeaderSize));
  if (frame.remaining() == sizeof(std::int64_t)) return frame.readInt<std::int64_t>();
  // Read as unsigned so that a length above 2147483647 stays positive: FF FF FF FF gives
  // 4294967295, not -1.
  VARN_ASSIGN_OR_RETURN(std::uint32_t length, frame.readInt<std::uint32_t>());
  return static_cast<std::int64_t>(length);
}

// The order of the appends is the layout. The fixed part adds up to kLobReadBodyShort, 41 bytes,
// and the row position brings it to kLobReadBodyLong, 57.
void encodeLobRead(ByteBuffer& frame, const types::LobLocator& locator, std::int32_t start,
                   std::int32_t length, bool newLobFlag) {
  frame.appendInt<std::int8_t>(locator.lobFlag);
  frame.appendInt<std::int32_t>(locator.tabId);
  frame.appendInt<std::int16_t>(locator.colId);
  frame.appendInt<std::int64_t>(locator.blobId);
  frame.appendInt<std::int16_t>(locator.groupId);
  frame.appendInt<std::int16_t>(locator.fileId);
  frame.appendInt<std::int32_t>(locator.pageNo);
  frame.appendInt<std::int16_t>(locator.curFileId);
  frame.appendInt<std::int32_t>(locator.curPageNo);
  frame.appendInt<std::int32_t>(locator.totalOffset);
  frame.appendInt<std::int32_t>(start);
  frame.appendInt<std::int32_t>(length);
  if (newLobFlag) appendRowPosition(frame, locator);
}

Result<LobPiece> decodeLobReadReply(ByteBuffer& frame, types::LobLocator& locator) {
  VARN_TRY(frame.setCursor(kHeaderSize));
  VARN_ASSIGN_OR_RETURN(std::uint8_t over, frame.readInt<std::uint8_t>());
  VARN_ASSIGN_OR_RETURN(std::uint32_t length, frame.readInt<std::uint32_t>());
  locator.readOver = over == 1;
  LobPiece piece;
  // An empty piece ends the parse here, so its reply need not hold cursor fields. The locator
  // keeps its old position, although readOver has already been updated.
  if (length == 0) {
    piece.charLen = 0;
    return piece;
  }
  VARN_ASSIGN_OR_RETURN(std::int16_t curFileId, frame.readInt<std::int16_t>());
  VARN_ASSIGN_OR_RETURN(std::int32_t curPageNo, frame.readInt<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(std::int32_t totalOffset, frame.readInt<std::int32_t>());
  // Checked after the cursor fields are read, so that only the bytes that can belong to the piece
  // count.
  if (length > frame.remaining()) {
    return errors::RUZE_MSG_CHECK_ERROR.raise(
        fmt::format("\tlarge-object piece of {} bytes in {} left", length, frame.remaining()));
  }
  VARN_ASSIGN_OR_RETURN(piece.data, frame.readBytes(length));
  // The character count is an optional tail. With fewer than 4 bytes left, charLen stays as
  // LobPiece initialises it.
  if (frame.remaining() >= sizeof(std::int32_t)) {
    VARN_ASSIGN_OR_RETURN(std::int32_t chars, frame.readInt<std::int32_t>());
    piece.charLen = chars;
  }
  // Stored after the last read that can fail, so an error never leaves half a cursor behind.
  locator.curFileId = curFileId;
  locator.curPageNo = curPageNo;
  locator.totalOffset = totalOffset;
  return piece;
}

Result<std::int64_t> lobLength(Access& access, const types::LobLocator& locator, bool newLobFlag) {
  std::int64_t length = -1;
  LobMessage message(
      access, command::kLobLength,
      [&](ByteBuffer& frame) { encodeLobLength(frame, locator, newLobFlag); },
      [&](ByteBuffer& frame) -> Status {
        // Assigns the captured outer variable, which is how the result gets out of the message.
        VARN_ASSIGN_OR_RETURN(length, decodeLobLengthReply(frame));
        return okStatus();
      });
  VARN_TRY(access.exchange(message));
  return length;
}

Result<LobPiece> lobRead(Access& access, types::LobLocator& locator, std::int32_t start,
                         std::int32_t length, bool newLobFlag) {
  LobPiece piece;
  // The cursor moves only once the whole reply decoded.
  types::LobLocator moved = locator;
  LobMessage message(
      access, command::kLobRead,
      [&](ByteBuffer& frame) { encodeLobRead(frame, locator, start, length, newLobFlag); },
      [&](ByteBuffer& frame) -> Status {
        // The request is encoded from `locator` but the reply is decoded into the copy. A failed
        // exchange thus leaves the caller's position and readOver unchanged, and the same piece
        // can be requested again.
        VARN_ASSIGN_OR_RETURN(piece, decodeLobReadReply(frame, moved));
        return okStatus();
      });
  VARN_TRY(access.exchange(message));
  locator = moved;
  return piece;
}

}  // namespace varn::protocol
