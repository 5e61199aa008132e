// Large objects end to end against varnlite: a 100 MiB BLOB streamed in from a reader and read
// back piecewise through VarnBlob. Reports MiB per second and the client's peak heap during each
// direction (bench/alloc_counter.h), which should stay flat: neither side holds the value whole
// on the client.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "varn/lob.h"
#include "varn/varn.h"
#include "varnlite_process.h"

namespace {

using varn::testing::VarnliteProcess;

// 104857600 bytes; the 64-bit operand keeps the arithmetic in the type of the totals compared with
// it.
constexpr std::int64_t kValueBytes = std::int64_t{100} << 20;

// Bytes made up as they are read: nothing is held.
class PatternReader final : public varn::protocol::ByteSource {
 public:
  // Hands out total bytes over as many reads as the caller's spans need, raising the end flag
  // together with the last bytes. With 10 bytes left and spans of 4, the reads give 4, 4 and 2,
  // the last flagged. The pattern restarts with each read, so the content depends on the span
  // sizes. A reader can be used only once.
  explicit PatternReader(std::int64_t total) : left_(total) {}
  varn::protocol::StreamRead read(std::span<std::uint8_t> into) override {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(left_, static_cast<std::int64_t>(into.size())));
    for (std::size_t i = 0; i < n; ++i) into[i] = static_cast<std::uint8_t>(i * 31);
    left_ -= static_cast<std::int64_t>(n);
    return {n, left_ == 0, varn::okStatus()};
  }

 private:
  std::int64_t left_;
};

// Starts varnlite and creates the table. Any failure leaves db empty and its reason in failure,
// which is what both benchmarks test before they begin.
struct Server {
  Server() : process(VarnliteProcess::start()) {
    if (!process.running()) {
      failure = process.failure();
      return;
    }
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    (void)varn::driver::ensureRegistered();
    auto opened = varn::sql::open(
        "varn", "varn://SYSDBA:SYSDBA@" + process.host() + ":" + std::to_string(process.port()));
    if (!opened.ok()) {
      failure = opened.error().message();
      return;
    }
    opened->setMaxOpenConns(1);
    auto made = opened->exec("CREATE TABLE BIG(ID INT, B BLOB)");
    if (!made.ok()) {
      failure = made.error().message();
      return;
    }
    // Set last, so a db that is present means the table exists as well.
    db = std::move(*opened);
  }
  // A stopped varnlite deletes its private database; a killed one would leave it behind.
  ~Server() {
    // The session is closed while the server still runs; members are destroyed only after this
    // body, which would be too late.
    if (db) (void)db->close();
    process.stop(SIGTERM);
  }

  VarnliteProcess process;
  std::optional<varn::sql::DB> db;
  std::string failure;
};

// Started on first use and shared by both benchmarks, so the row written by one can be read by the
// other. It is stopped when the program exits.
Server& server() {
  static Server s;
  return s;
}

void report(benchmark::State& state, std::int64_t peak) {
  state.counters["MiB"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kValueBytes) / (1024.0 * 1024.0),
                         benchmark::Counter::kIsRate);
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_LobStreamIn(benchmark::State& state) {
  Server& s = server();
  if (!s.db) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  std::int64_t peak = 0;
  for (auto _ : state) {
    (void)s.db->exec("DELETE FROM BIG");
    // Reset after the delete, so the peak covers the insert alone. The delete still counts towards
    // the time, as it runs inside the loop.
    varn::bench::resetPeakHeap();
    const std::int64_t before = varn::bench::liveHeapBytes();
    // Each pass needs a new reader, since the previous one is used up.
    auto done = s.db->exec("INSERT INTO BIG VALUES(1, ?)",
                           {varn::types::reader(std::make_shared<PatternReader>(kValueBytes))});
    if (!done.ok()) {
      state.SkipWithError(done.error().message().c_str());
      return;
    }
    peak = std::max(peak, varn::bench::peakHeapBytes() - before);
  }
  report(state, peak);
}
// Keep this registered before BM_LobReadOut: that benchmark reads the row the last pass here
// leaves behind, and finds no value in an empty table.
BENCHMARK(BM_LobStreamIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LobReadOut(benchmark::State& state) {
  Server& s = server();
  if (!s.db) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  std::int64_t peak = 0;
  // Allocated before the heap baseline is taken, so these 64 KiB stay out of the reported peak.
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (auto _ : state) {
    varn::bench::resetPeakHeap();
    const std::int64_t before = varn::bench::liveHeapBytes();
    varn::sql::Value value;
    varn::types::VarnBlob blob;
    auto scanned = s.db->queryRow("SELECT B FROM BIG").scan(value);
    if (!scanned.ok() || !blob.scan(value).ok()) {
      state.SkipWithError("no value to read");
      return;
    }
    std::int64_t total = 0;
    // Any read that is not ok ends the loop, the end of the value included, so the total below is
    // what tells a complete value from a broken one. Full chunks would take 1600 reads of 65536
    // bytes to reach it.
    for (auto n = blob.read(chunk); n.ok(); n = blob.read(chunk)) {
      total += static_cast<std::int64_t>(*n);
    }
    if (total != kValueBytes) {
      state.SkipWithError("value cut short");
      return;
    }
    // Keeps the worst pass rather than an average.
    peak = std::max(peak, varn::bench::peakHeapBytes() - before);
  }
  report(state, peak);
}
BENCHMARK(BM_LobReadOut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
