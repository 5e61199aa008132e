// The requests on server-held large objects: their length (29) and one piece of their content
// (32). The encoders and decoders work on the frame alone, so that varnlite and the tests share
// the layouts; the exchanges send them on a connection.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "driver/types/lob_locator.h"
#include "varn/result.h"

namespace varn::protocol {

class Access;

// Body sizes of a piece request, without and with the owner fields.
inline constexpr std::size_t kLobReadBodyShort = 41;
inline constexpr std::size_t kLobReadBodyLong = 57;

using types::LobPiece;

void encodeLobLength(ByteBuffer& frame, const types::LobLocator& locator, bool newLobFlag);
// Exactly 8 bytes after the header are a 64-bit length; otherwise 4 unsigned bytes are.
Result<std::int64_t> decodeLobLengthReply(ByteBuffer& frame);

void encodeLobRead(ByteBuffer& frame, const types::LobLocator& locator, std::int32_t start,
                   std::int32_t length, bool newLobFlag);
// Moves the locator's read cursor and readOver; a piece longer than the reply is malformed.
Result<LobPiece> decodeLobReadReply(ByteBuffer& frame, types::LobLocator& locator);

Result<std::int64_t> lobLength(Access& access, const types::LobLocator& locator, bool newLobFlag);
Result<LobPiece> lobRead(Access& access, types::LobLocator& locator, std::int32_t start,
                         std::int32_t length, bool newLobFlag);

}  // namespace varn::protocol
