// A transport for codec tests that needs no socket: plays back canned replies and records what
// the client writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <vector>

#include "varn/stream.h"

namespace varn::protocol {

class ScriptedStream : public Stream {
 public:
  StreamRead read(std::span<std::uint8_t> into) override {
    ++reads;
    if (input.empty()) return {0, true, okStatus()};
    std::size_t n = std::min(into.size(), input.size());
    if (maxPiece_ != 0) {
      n = std::min(n, std::uniform_int_distribution<std::size_t>(1, maxPiece_)(pieces_));
    }
    std::copy_n(input.begin(), n, into.begin());
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
    return {n, false, okStatus()};
  }
  Status write(std::span<const std::uint8_t> bytes) override {
    ++writes;
    if (failWrites) return Error::of(ErrorKind::Other, "broken pipe");
    if (keepWrites) written.insert(written.end(), bytes.begin(), bytes.end());
    writtenTotal += bytes.size();
    return okStatus();
  }
  Status close() override {
    closed = true;
    return okStatus();
  }

  // From now on a read hands over at most `maxPiece` bytes, a number drawn from a generator
  // seeded with `seed`, the way a socket may split a reply anywhere; 1 gives one byte a read.
  void deliverInPieces(std::size_t maxPiece, std::uint32_t seed = 0) {
    maxPiece_ = maxPiece;
    pieces_.seed(seed);
  }

  std::deque<std::uint8_t> input;
  std::vector<std::uint8_t> written;
  bool keepWrites = true;
  bool failWrites = false;  // every write fails, as on a socket the peer has reset
  std::size_t reads = 0;
  std::size_t writes = 0;
  std::size_t writtenTotal = 0;
  bool closed = false;

 private:
  std::size_t maxPiece_ = 0;  // 0: as much as the reader asks for
  std::mt19937 pieces_;
};

}  // namespace varn::protocol
