/*
 * Feeds parameter values to the statement in pieces of a size the caller picks. Both sources keep
 * a buffer, pending_, of bytes fetched but not yet handed out; fill drains it before fetching
 * more, which keeps the bytes in order. A LobSource needs start before its first fill: until then
 * length_ is 0 and it looks finished.
 */
#include "driver/types/off_row.h"

#include <algorithm>

#include "driver/errors.h"

namespace varn::types {
namespace {

// A reader that keeps answering with nothing while it says it is open is given up on rather
// than polled for ever.
constexpr int kMaxEmptyReads = 1024;

// Moves at most what `into` lacks to reach `size`; the inner min keeps the subtraction from
// wrapping when `into` is already longer.
void take(std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& into, std::size_t size) {
  const std::size_t n = std::min(from.size(), size - std::min(size, into.size()));
  into.insert(into.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
  from.erase(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

ReaderSource::ReaderSource(protocol::ByteSource& reader, std::size_t chunk)
    : reader_(reader), chunk_(chunk) {}

Status ReaderSource::start() {
  return gather(pending_, chunk_);
}

Status ReaderSource::gather(std::vector<std::uint8_t>& into, std::size_t size) {
  int emptyReads = 0;
  while (into.size() < size && !ended_) {
    const std::size_t at = into.size();
    into.resize(size);
    protocol::StreamRead read = reader_.read(std::span(into).subspan(at));
    // The buffer was grown to full size for the read and is cut back to what arrived, so bytes
    // delivered along with a failure are kept.
    into.resize(at + std::min(read.count, size - at));
    if (!read.status.ok()) return read.status;
    ended_ = read.ended;
    // The count covers the whole gather call and is not reset by data: 1,024 empty reads are
    // borne, the next one fails.
    if (read.count == 0 && !ended_ && ++emptyReads > kMaxEmptyReads) {
      return errors::RUZE_COMMUNITION_ERROR.raise("\nthe reader gives no data and does not end");
    }
  }
  return okStatus();
}

Status ReaderSource::fill(std::vector<std::uint8_t>& piece, std::size_t size) {
  take(pending_, piece, size);
  return gather(piece, size);
}

LobSource::LobSource(std::shared_ptr<LobCore> core, std::string charset)
    : core_(std::move(core)), charset_(std::move(charset)) {}

Status LobSource::start() {
  VARN_ASSIGN_OR_RETURN(length_, lobLength(*core_));
  return okStatus();
}

std::optional<std::vector<std::uint8_t>> LobSource::controlBlock(const void* session) const {
  if (!core_->onServer() || core_->channel->session() != session) return std::nullopt;
  return buildCtlData(core_->locator, core_->channel->newLobFlag());
}

Status LobSource::fill(std::vector<std::uint8_t>& piece, std::size_t size) {
  constexpr std::int64_t kPiece = 16000;
  while (piece.size() < size) {
    if (pending_.empty()) {
      if (position_ >= length_) break;
      // The unit is bytes for a BLOB and characters for a CLOB, as in length_: 40,000 are fetched
      // as 16,000, 16,000 and 8,000.
      const auto want = static_cast<std::int32_t>(std::min(kPiece, length_ - position_));
      if (core_->locator.lobFlag == kBlobFlag) {
        VARN_ASSIGN_OR_RETURN(pending_, blobBytes(*core_, position_ + 1, want));
        position_ += want;
      } else {
        VARN_ASSIGN_OR_RETURN(std::string text, clobSubString(*core_, position_ + 1, want));
        position_ += want;
        VARN_ASSIGN_OR_RETURN(std::string encoded, protocol::encodeText(text, charset_));
        pending_.assign(encoded.begin(), encoded.end());
      }
    }
    take(pending_, piece, size);
  }
  return okStatus();
}

}  // namespace varn::types
