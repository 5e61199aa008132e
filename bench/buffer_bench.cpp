// Per-call cost of the message buffer and the character-set codec on the paths every row and
// request takes: decoding a short text, and building a request.
#include <benchmark/benchmark.h>

#include <string>

#include "driver/protocol/byte_buffer.h"
#include "driver/types/charset.h"

namespace varn::protocol {
namespace {

// 32 bytes of GB18030: 12 two-byte characters and 8 ASCII letters.
std::string gb18030Text() {
  std::string text = *encodeText("中文测试数据库连接字符集", kGb18030);
  text += "abcdefgh";
  return text;
}

void BM_DecodeGb18030KeptCodec(benchmark::State& state) {
  const std::string text = gb18030Text();
  CharsetCodec codec;
  for (auto _ : state) {
    auto utf8 = codec.decode(text, kGb18030);
    benchmark::DoNotOptimize(utf8);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeGb18030KeptCodec);

void BM_DecodeGb18030OneOff(benchmark::State& state) {
  const std::string text = gb18030Text();
  for (auto _ : state) {
    auto utf8 = decodeText(text, kGb18030);
    benchmark::DoNotOptimize(utf8);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeGb18030OneOff);

void BM_DecodeUtf8PassThrough(benchmark::State& state) {
  const std::string text(32, 'x');
  CharsetCodec codec;
  for (auto _ : state) {
    auto utf8 = codec.decode(text, kUtf8);
    benchmark::DoNotOptimize(utf8);
  }
}
BENCHMARK(BM_DecodeUtf8PassThrough);

// A request like a prepare: a 64-byte header, a few integers and a SQL text, then the header
// fields put in place.
void BM_BuildRequest(benchmark::State& state) {
  const std::string sql = "SELECT owner, table_name, last_analyzed FROM all_tables WHERE owner = ?";
  ByteBuffer buffer;
  CharsetCodec codec;
  for (auto _ : state) {
    buffer.wipe();
    buffer.grow(64);
    buffer.appendInt<std::int16_t>(1);
    buffer.appendInt<std::int32_t>(0);
    buffer.appendInt<std::uint8_t>(1);
    benchmark::DoNotOptimize(buffer.appendLongString(sql, kGb18030, codec));
    benchmark::DoNotOptimize(buffer.putInt<std::int32_t>(0, 7));
    benchmark::DoNotOptimize(buffer.putInt<std::int16_t>(4, 5));
    benchmark::DoNotOptimize(
        buffer.putInt<std::int32_t>(6, static_cast<std::int32_t>(buffer.length() - 64)));
  }
}
BENCHMARK(BM_BuildRequest);

// Raw integer appends, as row values are laid into a batch request.
void BM_AppendInts(benchmark::State& state) {
  ByteBuffer buffer;
  for (auto _ : state) {
    buffer.clear();
    for (int i = 0; i < 1000; ++i) buffer.appendInt<std::int64_t>(i);
    benchmark::DoNotOptimize(buffer.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 8000));
}
BENCHMARK(BM_AppendInts);

}  // namespace
}  // namespace varn::protocol
