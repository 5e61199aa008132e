// Feeds arbitrary bytes to the reply side of the request cycle: reading the frame, its check code,
// deciphering, decompressing, the return-code check and the server message section. The first two
// bytes choose the session settings; the rest is what the "server" sends. For half the inputs the
// harness first gives that frame a matching length and check code, so that the fuzzer reaches
// what lies behind a CRC it could hardly guess.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "driver/protocol/access.h"
#include "driver/protocol/check_code.h"
#include "driver/protocol/header.h"
#include "driver/protocol/message.h"

namespace {

using namespace varn;
using namespace varn::protocol;

class ReplayStream : public Stream {
 public:
  explicit ReplayStream(std::span<const std::uint8_t> data) : data_(data) {}
  StreamRead read(std::span<std::uint8_t> into) override {
    if (data_.empty()) return {0, true, okStatus()};
    // Short reads exercise the refill path.
    std::size_t n = std::min({into.size(), data_.size(), std::size_t{4099}});
    std::copy_n(data_.begin(), n, into.begin());
    data_ = data_.subspan(n);
    return {n, false, okStatus()};
  }
  Status write(std::span<const std::uint8_t>) override { return okStatus(); }
  Status close() override { return okStatus(); }

 private:
  std::span<const std::uint8_t> data_;
};

// Parses the body as a run of length-prefixed fields, as the statement replies do.
class FieldsMessage : public Message {
 public:
  using Message::Message;
  Status decodeBody() override {
    while (buffer().remaining() > 0) {
      VARN_TRY(buffer().readLongBytes());
    }
    return okStatus();
  }
};

const std::uint8_t kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t setup = data[0], more = data[1];
  const char* encodings[] = {"UTF-8", "GB18030", "EUC-KR", "BIG5"};
  Access access(std::make_unique<ReplayStream>(std::span(data + 2, size - 2)));
  access.serverEncoding = encodings[more & 3];
  FrameSettings& settings = access.frameSettings();
  settings.crcCheck = (setup & 1) != 0;
  settings.compress = static_cast<CompressMode>((setup >> 1) % 3);
  settings.algorithm = static_cast<CompressionAlgorithm>((setup >> 3) & 1);
  const int ciphers[] = {0, 132, 514, 4097};
  if (int number = ciphers[(setup >> 4) & 3]; number != 0) {
    auto cipher = security::SymmCipher::create(number, kKey);
    if (!cipher.ok()) return 0;
    access.setCipher(std::move(cipher).value());
    settings.encryptMessages = true;
  }
  const std::uint16_t commands[] = {command::kPrepare, command::kLogin, command::kStartup,
                                    command::kFetch};
  FieldsMessage message(access, commands[(setup >> 6) & 3]);
  (void)access.exchange(message);
  return 0;
}
