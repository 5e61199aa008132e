// Per-message cost of framing: a body is sealed for sending (compressed, enciphered, check code)
// and opened again as a reply would be, in the connection's reused buffer.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "driver/protocol/framing.h"
#include "driver/protocol/header.h"

namespace {

using namespace varn;
using namespace varn::protocol;

// The values are the benchmark's first argument and also index kNames, so both must keep the same
// order.
enum Variant { kNothing, kZlib, kSnappy, kDesCfb, kAes128Cbc, kCrc };

// Row-like data: repeated field names and varying numbers, as result pages are.
std::vector<std::uint8_t> body(std::size_t size) {
  std::vector<std::uint8_t> out;
  // Appends whole records until the size is reached, then the resize cuts the last one to fit. The
  // numbers scatter, 0, 7919, 15838 and so on, which keeps the data from being one repeated
  // string.
  for (std::size_t row = 0; out.size() < size; ++row) {
    for (char c : std::string("OWNER=SYSDBA;TABLE=T") + std::to_string(row * 7919 % 100000) + ";") {
      out.push_back(static_cast<std::uint8_t>(c));
    }
  }
  out.resize(size);
  return out;
}

// Each variant switches on one feature and leaves the other settings at their defaults, so its
// time can be set against kNothing, which pays for the same copying and calls.
void BM_Framing(benchmark::State& state) {
  const auto variant = static_cast<Variant>(state.range(0));
  const std::vector<std::uint8_t> plain = body(static_cast<std::size_t>(state.range(1)));
  FrameSettings settings;
  // Settings hold only a raw pointer to the cipher, so its owner is declared out here, where it
  // outlives the switch and the timed loop.
  std::unique_ptr<security::Cipher> cipher;
  switch (variant) {
    case kZlib:
      settings.compress = CompressMode::Always;
      break;
    case kSnappy:
      settings.compress = CompressMode::Always;
      settings.algorithm = CompressionAlgorithm::Snappy;
      break;
    case kDesCfb:
    case kAes128Cbc: {
      std::array<std::uint8_t, 64> key{};
      // A repeatable key: the cast keeps the low byte, so i = 20 gives 261, stored as 5.
      for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 13 + 1);
      auto made = security::SymmCipher::create(variant == kDesCfb ? 132 : 514, key);
      if (!made.ok()) {
        state.SkipWithError("cipher");
        return;
      }
      cipher = std::move(made).value();
      settings.encryptMessages = true;
      settings.cipher = cipher.get();
      break;
    }
    case kCrc:
      settings.crcCheck = true;
      break;
    case kNothing:
      break;
  }
  const std::array<std::uint8_t, kHeaderSize> header{};
  ByteBuffer buffer;
  FrameWorkspace workspace;
  for (auto _ : state) {
    // Sealing and opening both work on this buffer, so each pass rebuilds the message from the
    // plain body. Clearing it instead of making a new one lets its storage be reused.
    buffer.clear();
    buffer.appendBytes(header);
    buffer.appendBytes(plain);
    // The header was appended as zeros, so the body's length has to be written in before the frame
    // is sealed.
    setBodyLength(buffer.mutableBytes(), static_cast<std::uint32_t>(plain.size()));
    // The frame is opened only if sealing succeeded, with the same settings and command.
    if (!sealFrame(buffer, settings, command::kPrepare, workspace).ok() ||
        !openFrame(buffer, settings, command::kPrepare, workspace).ok()) {
      state.SkipWithError("framing failed");
      return;
    }
    benchmark::DoNotOptimize(buffer.bytes().data());
  }
  // The body counts once per pass, although it is both sealed and opened.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
  static const char* const kNames[] = {"nothing", "zlib", "snappy", "des-cfb", "aes128-cbc", "crc"};
  state.SetLabel(kNames[variant]);
}

BENCHMARK(BM_Framing)
    ->ArgsProduct({{kNothing, kZlib, kSnappy, kDesCfb, kAes128Cbc, kCrc}, {1024, 65536}});

}  // namespace
