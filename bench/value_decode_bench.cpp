// Decoding row pages into row values: 1000 rows of (BIGINT, VARCHAR(32), DECIMAL(18,4), DATETIME),
// the mix a typical report query returns.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "driver/types/charset.h"
#include "driver/types/column.h"
#include "driver/types/datetime.h"
#include "driver/types/type_codes.h"
#include "driver/types/value_decode.h"
#include "driver/util/little_endian.h"
#include "varn/decimal.h"

namespace varn::types {
namespace {

constexpr int kRows = 1000;

// Sets only the fields given here; everything else in the column keeps its default.
Column columnOf(std::int32_t code, std::int32_t prec, std::int32_t scale) {
  Column column;
  column.colType = code;
  column.prec = prec;
  column.scale = scale;
  return column;
}

// Values stay in encoded form, one byte string per column, and `bytes` sums their lengths alone,
// with no row headers or padding, so the throughput figure covers value bytes only.
struct Page {
  std::vector<Column> columns = {columnOf(kBigint, 8, 0), columnOf(kVarchar, 32, 0),
                                 columnOf(kDecimal, 18, 4), columnOf(kDatetime, 8, 6)};
  std::vector<std::vector<Bytes>> rows;
  std::size_t bytes = 0;
};

// Runs before the timed loop, so encoding costs nothing in the result. The results are
// dereferenced unchecked, which requires a charset that can encode the text.
Page makePage(std::string_view charset) {
  Page page;
  // Six Chinese characters and 19 ASCII ones take 37 bytes in UTF-8 but 31 in GB18030, so the two
  // benchmarks' bytes per second are not directly comparable.
  const std::string text = *protocol::encodeText("订单客户名称 customer name 0123", charset);
  for (int i = 0; i < kRows; ++i) {
    std::vector<Bytes> row;
    Bytes id(8);
    protocol::storeLittleEndian<std::int64_t>(id.data(), 1'000'000 + i);
    row.push_back(id);
    row.emplace_back(text.begin(), text.end());
    row.push_back(*encodeDecimal(*VarnDecimal::fromString(std::to_string(i * 37) + ".1250")));
    // The remainders keep every field valid: the day stops at 28, which each month has. Row 999
    // gets month 4, day 20, 15:39:39.
    DateTimeFields when{2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60, i * 1000, kNoZone};
    row.push_back(*datetime::encode(when, 0, 0, page.columns[3]));
    for (const Bytes& value : row) page.bytes += value.size();
    page.rows.push_back(std::move(row));
  }
  return page;
}

void decodePage(benchmark::State& state, std::string_view charset) {
  const Page page = makePage(charset);
  SessionSettings settings;
  settings.charset = std::string(charset);
  protocol::CharsetCodec codec;
  const DecodeSession session{settings, codec};
  // Reused for every row, so the loop does not time building a new vector.
  std::vector<DecodedValue> values(page.columns.size());
  for (auto _ : state) {
    for (const std::vector<Bytes>& row : page.rows) {
      for (std::size_t c = 0; c < row.size(); ++c) {
        auto value = getColumnData(page.columns[c], row[c], session);
        if (!value.ok()) {
          state.SkipWithError("decoding failed");
          return;
        }
        values[c] = std::move(*value);
      }
      benchmark::DoNotOptimize(values);
    }
  }
  // One iteration decodes the whole page, so iterations are multiplied by the row count before
  // becoming a rate.
  state.counters["rows"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                                              benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.bytes));
}

void BM_DecodePageUtf8(benchmark::State& state) {
  decodePage(state, protocol::kUtf8);
}
BENCHMARK(BM_DecodePageUtf8);

void BM_DecodePageGb18030(benchmark::State& state) {
  decodePage(state, protocol::kGb18030);
}
BENCHMARK(BM_DecodePageGb18030);

}  // namespace
}  // namespace varn::types
