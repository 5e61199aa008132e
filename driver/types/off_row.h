// Sources of parameter values that leave the row: the statement streams them to the server in
// put-data pieces after the pre-execute request. Bytes already in memory need no source (their
// EncodedValue is marked off row); a reader or a large object read piece by piece has one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/types/lob_core.h"
#include "varn/byte_stream.h"
#include "varn/result.h"

namespace varn::types {

class OffRowSource {
 public:
  virtual ~OffRowSource() = default;
  // Appends bytes to `piece` until it holds `size` or the source ends.
  virtual Status fill(std::vector<std::uint8_t>& piece, std::size_t size) = 0;
  virtual bool readOver() const = 0;
  // The control block that names the value on the server of `session`, when it lives there:
  // it is bound back by reference instead of being streamed.
  virtual std::optional<std::vector<std::uint8_t>> controlBlock(const void* /*session*/) const {
    return std::nullopt;
  }
};

// A reader: the first chunk (up to `chunk` bytes) is gathered at once, so that a short reader
// can be bound inline; see `pending()`.
class ReaderSource final : public OffRowSource {
 public:
  ReaderSource(protocol::ByteSource& reader, std::size_t chunk);
  // Reads the first chunk.
  Status start();
  // Bytes read and not yet handed out.
  std::vector<std::uint8_t>& pending() { return pending_; }
  Status fill(std::vector<std::uint8_t>& piece, std::size_t size) override;
  bool readOver() const override { return ended_ && pending_.empty(); }
  // The reader said it has no more.
  bool ended() const { return ended_; }

 private:
  Status gather(std::vector<std::uint8_t>& into, std::size_t size);

  protocol::ByteSource& reader_;
  std::size_t chunk_;
  std::vector<std::uint8_t> pending_;
  bool ended_ = false;
};

// A VarnBlob or VarnClob, read piece by piece from wherever it lives; CLOB text is encoded into
// `charset` piece by piece (whole characters, so no character is cut).
class LobSource final : public OffRowSource {
 public:
  LobSource(std::shared_ptr<LobCore> core, std::string charset);
  Status fill(std::vector<std::uint8_t>& piece, std::size_t size) override;
  bool readOver() const override { return position_ >= length_ && pending_.empty(); }
  std::optional<std::vector<std::uint8_t>> controlBlock(const void* session) const override;
  Status start();

 private:
  std::shared_ptr<LobCore> core_;
  std::string charset_;
  std::int64_t length_ = 0;    // bytes or characters
  std::int64_t position_ = 0;  // taken so far, in the same unit
  std::vector<std::uint8_t> pending_;
};

}  // namespace varn::types
