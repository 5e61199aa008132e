// A transport for codec tests that needs no socket: plays back canned replies and records what
// the client writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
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
    std::copy_n(input.begin(), n, into.begin());
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
    return {n, false, okStatus()};
  }
  Status write(std::span<const std::uint8_t> bytes) override {
    ++writes;
    if (keepWrites) written.insert(written.end(), bytes.begin(), bytes.end());
    writtenTotal += bytes.size();
    return okStatus();
  }
  Status close() override {
    closed = true;
    return okStatus();
  }

  std::deque<std::uint8_t> input;
  std::vector<std::uint8_t> written;
  bool keepWrites = true;
  std::size_t reads = 0;
  std::size_t writes = 0;
  std::size_t writtenTotal = 0;
  bool closed = false;
};

}  // namespace varn::protocol
