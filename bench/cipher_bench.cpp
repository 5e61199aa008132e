// Cost of enciphering and deciphering one message body with its digest, per cipher and size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "driver/security/cipher.h"

namespace {

void BM_SealAndOpen(benchmark::State& state) {
  const std::vector<std::uint8_t> key(64, 0x42);
  auto cipher = varn::security::SymmCipher::create(static_cast<int>(state.range(0)), key);
  if (!cipher.ok()) {
    state.SkipWithError(cipher.error().message().c_str());
    return;
  }
  const std::vector<std::uint8_t> body(static_cast<std::size_t>(state.range(1)), 0x5A);
  for (auto _ : state) {
    auto sealed = (*cipher)->encrypt(body, true);
    auto opened = (*cipher)->decrypt(*sealed, true);
    benchmark::DoNotOptimize(opened);
  }
  state.SetBytesProcessed(state.iterations() * state.range(1));
}

// 132 DES-CFB (the default), 258 triple DES-CBC, 514 AES-128-CBC, 2052 AES-256-CFB, 4096 RC4.
BENCHMARK(BM_SealAndOpen)
    ->ArgsProduct({{132, 258, 514, 2052, 4096}, {1024, 65536}})
    ->ArgNames({"cipher", "bytes"});

}  // namespace
