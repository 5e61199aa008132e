/*
 * Decides how an off-row parameter value travels and sends the ones that need streaming.
 * needsStreaming sorts out NULLs and values that have a control block on this session; streamValue
 * then cuts the rest into put-data pieces, either from bytes in memory or from a source read piece
 * by piece.
 */
#include "driver/statement/lob_streaming.h"

#include <algorithm>

#include "driver/protocol/streamed_values.h"
#include "driver/types/off_row.h"

namespace varn::driver {

std::optional<std::vector<std::uint8_t>> lobControlBlock(const types::EncodedValue& value,
                                                         const void* session) {
  if (!value.offRow || value.source == nullptr) return std::nullopt;
  return value.source->controlBlock(session);
}

bool needsStreaming(const types::EncodedValue& value, const void* session) {
  // A NULL has no bytes and is not streamed, even when its type is off-row.
  return value.offRow && value.bytes && !lobControlBlock(value, session);
}

bool rowNeedsStreaming(std::span<const types::EncodedValue> row, const void* session) {
  return std::any_of(row.begin(), row.end(), [&](const types::EncodedValue& value) {
    return needsStreaming(value, session);
  });
}

Status streamValue(protocol::Access& access, std::int32_t handle, std::uint16_t parameter,
                   const types::EncodedValue& value, bool newLobFlag) {
  constexpr std::size_t kPiece = protocol::kMaxPutDataPiece;
  if (value.source == nullptr) {
    const std::span<const std::uint8_t> bytes = *value.bytes;
    // With pieces of 16,000 bytes, a value of 40,000 goes as 16,000, 16,000 and 8,000; an empty
    // value sends no piece.
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      VARN_TRY(protocol::putData(access, handle, parameter,
                                 bytes.subspan(at, std::min(kPiece, bytes.size() - at)),
                                 newLobFlag));
    }
    return okStatus();
  }
  std::vector<std::uint8_t> piece;
  piece.reserve(kPiece);
  // One buffer serves the whole source, so memory use stays near one piece however long the value
  // is.
  while (!value.source->readOver()) {
    piece.clear();
    VARN_TRY(value.source->fill(piece, kPiece));
    // A source may report its end only once a read finds nothing; stopping here avoids sending an
    // empty piece.
    if (piece.empty()) break;
    VARN_TRY(protocol::putData(access, handle, parameter, piece, newLobFlag));
  }
  return okStatus();
}

}  // namespace varn::driver
