// varn-compare: the same client workloads through libvarn (against varnlite) and through libpq
// (against a PostgreSQL the caller started), alternating between the two for several rounds, then
// a table of medians and ratios on standard output. Progress goes to standard error.
// bench/compare.sh starts PostgreSQL and runs this; see docs/performance.md.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/compare/pq_client.h"
#include "bench/compare/varn_client.h"
#include "bench/compare/workload.h"
#include "varnlite_process.h"

namespace varn::bench {
namespace {

using testing::VarnliteProcess;

// Command-line settings for one run. An empty string or a zero means the setting was not given;
// parseOptions() rejects a set without pg and probe, so run() can rely on those two.
struct Options {
  std::string pg;     // libpq connection string of the PostgreSQL server
  std::string pgTls;  // the same with TLS, or empty
  // Zero leaves the server's CPU time unknown for work measured by process id, because
  // otherProcessCpu() answers -1 for ids of zero or below.
  pid_t pgPostmaster = 0;
  std::string psql = "psql";
  std::string probe;    // varn-probe
  std::string tlsCert;  // PEM certificate and key for a TLS varnlite, or empty
  std::string tlsKey;
  Sizes sizes;
};

const char* kUsage =
    "usage: varn-compare --pg CONNINFO --probe PATH [--pg-tls CONNINFO] [--pg-postmaster PID]\n"
    "         [--psql PATH] [--tls-cert PEM --tls-key PEM] [--rounds N] [--point-queries N]\n"
    "         [--fetch-rows N] [--insert-rows N] [--batch-rows N] [--connects N]\n"
    "         [--catalogue-runs N]\n";

// Reads the arguments as flag and value pairs and returns nullopt for anything run() could not
// use. Each setter writes straight into o through a reference, so the map must not outlive this
// call.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  std::map<std::string, std::function<void(const std::string&)>> setters = {
      {"--pg", [&](const std::string& v) { o.pg = v; }},
      {"--pg-tls", [&](const std::string& v) { o.pgTls = v; }},
      {"--pg-postmaster", [&](const std::string& v) { o.pgPostmaster = std::stoi(v); }},
      {"--psql", [&](const std::string& v) { o.psql = v; }},
      {"--probe", [&](const std::string& v) { o.probe = v; }},
      {"--tls-cert", [&](const std::string& v) { o.tlsCert = v; }},
      {"--tls-key", [&](const std::string& v) { o.tlsKey = v; }},
      {"--rounds", [&](const std::string& v) { o.sizes.rounds = std::stoi(v); }},
      {"--point-queries", [&](const std::string& v) { o.sizes.pointQueries = std::stoi(v); }},
      {"--fetch-rows", [&](const std::string& v) { o.sizes.fetchRows = std::stoll(v); }},
      {"--insert-rows", [&](const std::string& v) { o.sizes.insertRows = std::stoi(v); }},
      {"--batch-rows", [&](const std::string& v) { o.sizes.batchRows = std::stoi(v); }},
      {"--connects", [&](const std::string& v) { o.sizes.connects = std::stoi(v); }},
      {"--catalogue-runs", [&](const std::string& v) { o.sizes.catalogueRuns = std::stoi(v); }},
  };
  try {
    // Steps by two, so argv[i] is a flag and argv[i + 1] its value. A flag left last without a
    // value fails the i + 1 >= argc test before argv is read past its end.
    for (int i = 1; i < argc; i += 2) {
      auto it = setters.find(argv[i]);
      if (it == setters.end() || i + 1 >= argc) return std::nullopt;
      it->second(argv[i + 1]);
    }
  } catch (const std::exception&) {  // a number that does not parse
    return std::nullopt;
  }
  const Sizes& s = o.sizes;
  // Sizes below 1 are refused because later code divides by the operation count and takes medians
  // over the rounds. The last test compares two booleans: a certificate without its key, or a key
  // without its certificate, is an error, while both or neither pass.
  if (o.pg.empty() || o.probe.empty() || s.rounds < 1 || s.pointQueries < 1 || s.fetchRows < 1 ||
      s.insertRows < 1 || s.batchRows < 1 || s.connects < 1 || s.catalogueRuns < 1 ||
      o.tlsCert.empty() != o.tlsKey.empty())
    return std::nullopt;
  return o;
}

// How a workload's samples read as one figure.
enum class Figure { MicrosPerOperation, OperationsPerSecond, MillisPerOperation };

// Turns one sample into the figure its workload reports. For 2000 operations in 0.1 s it gives 50
// as micros per operation, 20000 as operations per second and 0.05 as millis per operation. The
// sample needs non-zero operations and wall time.
double figureOf(Figure figure, const Sample& s) {
  const auto ops = static_cast<double>(s.operations);
  switch (figure) {
    case Figure::MicrosPerOperation:
      return s.wallSeconds / ops * 1e6;
    case Figure::OperationsPerSecond:
      return ops / s.wallSeconds;
    case Figure::MillisPerOperation:
      return s.wallSeconds / ops * 1e3;
  }
  return 0;
}

// One row group of the table: how to run it on either side, and what the rounds have collected. In
// both arrays index 0 is libvarn and index 1 is libpq, the order that run() and printTable() rely
// on.
struct Workload {
  std::string name;
  Figure figure;
  std::string unit;                        // of the figure, with the better direction
  std::string peakLabel;                   // empty: the peak is not shown
  std::function<Result<Sample>()> run[2];  // libvarn, libpq
  std::vector<Sample> samples[2];
  // Empty while the workload is still good. Once set, run() skips the workload in later rounds and
  // printTable() ignores its samples, which may then differ in number between the sides.
  std::string failure;
};

// Takes its own copy, so sorting leaves the samples in round order. An even count averages the two
// middle values: 1, 2, 3, 10 gives 2.5. The list must not be empty, which holds for a workload
// without failure since at least one round ran.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The pattern must consume exactly one double. Text beyond 63 characters would be cut off by
// snprintf.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Inserts commas from the right, so the positions still to come are not shifted. For 1234567 the
// first comma goes in at index 4 and the next at index 1, giving 1,234,567. Expects n not to be
// negative, as a minus sign would be counted as a digit.
std::string withThousands(std::int64_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

// At least three significant digits; thousands grouped.
std::string number(double v) {
  if (v >= 1000) return withThousands(std::llround(v));
  return v >= 100 ? format("%.0f", v) : v >= 10 ? format("%.1f", v) : format("%.2f", v);
}

// Writes one Markdown row. Callers pass an empty workload name for the detail rows below a
// workload's main figure.
void printRow(const std::string& workload, const std::string& what, const std::string& ours,
              const std::string& theirs, const std::string& ratio) {
  std::cout << "| " << workload << " | " << what << " | " << ours << " | " << theirs << " | "
            << ratio << " |\n";
}

// Prints, for each workload, its main figure, the CPU shares of client and server, and the peak
// where it has a label. A failed workload gets a single row and no medians.
void printTable(const std::vector<Workload>& workloads) {
  std::cout << "| workload | figure | libvarn | libpq | libvarn / libpq |\n"
               "|---|---|---:|---:|---:|\n";
  for (const Workload& w : workloads) {
    if (!w.failure.empty()) {
      printRow(w.name, w.unit, "failed", "failed", "");
      continue;
    }
    // Applies f to every sample and then takes the median, so a share such as CPU / wall is the
    // median of the per-round shares, not the quotient of two medians.
    auto medianOf = [&](int side, const std::function<double(const Sample&)>& f) {
      std::vector<double> values;
      for (const Sample& s : w.samples[side]) values.push_back(f(s));
      return median(values);
    };
    auto both = [&](const std::function<double(const Sample&)>& f) {
      return std::pair{medianOf(0, f), medianOf(1, f)};
    };
    // The last column divides our median by theirs, so its meaning follows the unit: 40 µs against
    // 50 µs prints 0.80 and is the better result, while 0.80 in rows/s is the worse one.
    const auto [ours, theirs] = both([&](const Sample& s) { return figureOf(w.figure, s); });
    printRow(w.name, w.unit, number(ours), number(theirs), format("%.2f", ours / theirs));
    // A negative share marks an unknown value and prints as n/a. Shares above 100% are possible,
    // since CPU time adds up over threads.
    auto percent = [](double v) { return v < 0 ? std::string("n/a") : format("%.0f%%", v * 100); };
    const auto [ourCpu, theirCpu] =
        both([](const Sample& s) { return s.cpuSeconds / s.wallSeconds; });
    printRow("", "client CPU / wall", percent(ourCpu), percent(theirCpu), "");
    // Keeps the unknown marker at exactly -1 instead of dividing it by the wall time, so percent()
    // can recognise it.
    const auto [ourServer, theirServer] = both([](const Sample& s) {
      return s.serverCpuSeconds < 0 ? -1.0 : s.serverCpuSeconds / s.wallSeconds;
    });
    printRow("", "server CPU / wall", percent(ourServer), percent(theirServer), "");
    if (!w.peakLabel.empty()) {
      const auto [ourPeak, theirPeak] =
          both([](const Sample& s) { return static_cast<double>(s.peakBytes) / 1048576.0; });
      printRow("", w.peakLabel, number(ourPeak), number(theirPeak),
               format("%.2f", ourPeak / theirPeak));
    }
  }
}

// varnlite deletes its private database when it is stopped, but not when it is killed (which is
// what the launcher's destructor does).
struct StoppedAtEnd {
  // A reference, so the guard must be declared after its server: locals are destroyed in reverse
  // order, and stop() then runs before the launcher's own destructor.
  VarnliteProcess& server;
  ~StoppedAtEnd() { server.stop(SIGTERM); }
};

std::string dsnOf(const VarnliteProcess& server) {
  return "varn://SYSDBA:SYSDBA@" + server.host() + ":" + std::to_string(server.port());
}

// Starts the varnlite servers, connects both clients, fills the tables, runs the rounds and prints
// the table. Returns 1 when setup fails or a workload failed, otherwise 0. The clients are
// declared after the servers, so on return they are destroyed first.
int run(const Options& o) {
  const auto began = std::chrono::steady_clock::now();
  // No service file: every setting the clients use is in their DSN or connection string.
  ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
  if (!o.tlsCert.empty()) ::setenv("SSL_CERT_FILE", o.tlsCert.c_str(), 1);  // trust for libvarn

  VarnliteProcess plain = VarnliteProcess::start({"--public-key", "off"});
  const StoppedAtEnd plainStops{plain};
  // The label of the encrypted connect workload below names this server's cipher, so the two have
  // to be changed together.
  VarnliteProcess encrypted = VarnliteProcess::start({"--public-key", "on", "--cipher", "2050"});
  const StoppedAtEnd encryptedStops{encrypted};
  std::optional<VarnliteProcess> tls;
  if (!o.tlsCert.empty())
    tls.emplace(VarnliteProcess::start(
        {"--tls-mode", "4", "--tls-cert", o.tlsCert, "--tls-key", o.tlsKey}));
  // The guard needs some server to refer to. Without a TLS server it names plain, which then has
  // two guards.
  const StoppedAtEnd tlsStops{tls ? *tls : plain};
  // Without TLS the third entry repeats plain, which keeps the list at three valid pointers.
  for (const VarnliteProcess* server : {&plain, &encrypted, tls ? &*tls : &plain}) {
    if (!server->running()) {
      std::cerr << "varnlite did not start: " << server->failure() << "\n";
      return 1;
    }
  }
  VarnEndpoints varnEndpoints;
  varnEndpoints.plain = {dsnOf(plain), plain.pid()};
  varnEndpoints.encrypted = {dsnOf(encrypted), encrypted.pid()};
  if (tls) varnEndpoints.tls = {dsnOf(*tls), tls->pid()};
  varnEndpoints.probeArgv = {o.probe, "-host",  plain.host(), "-port", std::to_string(plain.port()),
                             "-user", "SYSDBA", "-password",  "SYSDBA"};
  // With -X psql reads no startup file, so a user's own settings do not enter the timing, and
  // ON_ERROR_STOP makes a failing query end psql with a non-zero status.
  PqEndpoints pqEndpoints{o.pg,
                          o.pgTls,
                          o.pgPostmaster,
                          {o.psql, "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", o.pg}};
  // Each query becomes its own -c option, so one psql process runs the whole catalogue over a
  // single connection.
  for (const std::string& query : PqClient::catalogueQueries()) {
    pqEndpoints.psqlArgv.push_back("-c");
    pqEndpoints.psqlArgv.push_back(query);
  }

  auto varn = VarnClient::open(varnEndpoints);
  auto pq = PqClient::open(pqEndpoints);
  if (!varn.ok() || !pq.ok()) {
    std::cerr << "cannot connect: " << (varn.ok() ? pq.error() : varn.error()).message() << "\n";
    return 1;
  }
  const Sizes& s = o.sizes;
  std::cerr << "filling " << s.fetchRows << " rows on both servers\n";
  // filled keeps the first error: PostgreSQL is filled only when varnlite succeeded.
  Status filled = varn->createTables(s.fetchRows);
  if (filled.ok()) filled = pq->createTables(s.fetchRows);
  if (!filled.ok()) {
    std::cerr << "cannot fill the tables: " << filled.error().message() << "\n";
    return 1;
  }
  // Built once, before any timing, and shared by both clients. The workload lambdas hold
  // references to ids and rows, so both must live until the last round ends.
  const std::vector<std::int64_t> ids = makePointIds(s.pointQueries, s.fetchRows);
  const std::vector<InsertRow> rows = makeInsertRows(s.insertRows);

  std::vector<Workload> workloads;
  // Registers a workload, with our side first and libpq second. An empty peak label leaves the
  // memory row out of the table.
  auto add = [&](std::string name, Figure figure, std::string unit, std::string peak,
                 std::function<Result<Sample>()> ours, std::function<Result<Sample>()> theirs) {
    Workload w;
    w.name = std::move(name);
    w.figure = figure;
    w.unit = std::move(unit);
    w.peakLabel = std::move(peak);
    w.run[0] = std::move(ours);
    w.run[1] = std::move(theirs);
    workloads.push_back(std::move(w));
  };
  add(
      "1 point query, prepared, one connection", Figure::MicrosPerOperation,
      "µs per query (lower is better)", "", [&] { return varn->pointQueries(ids); },
      [&] { return pq->pointQueries(ids); });
  add(
      "2 fetch " + withThousands(s.fetchRows) + " rows (libpq: single-row mode)",
      Figure::OperationsPerSecond, "rows/s (higher is better)", "peak client heap, MiB",
      [&] { return varn->fetchAll(s.fetchRows); }, [&] { return pq->fetchAll(s.fetchRows); });
  add(
      "3 insert " + withThousands(s.insertRows) + " rows in batches of " +
          std::to_string(s.batchRows) + " (libvarn: " + VarnClient::insertMethod() +
          "; libpq: pipeline, one sync per batch)",
      Figure::OperationsPerSecond, "rows/s (higher is better)", "peak client heap, MiB",
      [&] { return varn->insertBatches(rows, s.batchRows); },
      [&] { return pq->insertBatches(rows, s.batchRows); });
  add(
      "4 open + ping + close, plain", Figure::OperationsPerSecond,
      "connections/s (higher is better)", "",
      [&] { return varn->connectPingClose(s.connects, Security::Plain); },
      [&] { return pq->connectPingClose(s.connects, Security::Plain); });
  // Both protected comparisons need a TLS connection string for PostgreSQL; the second also needs
  // the TLS varnlite.
  if (!o.pgTls.empty()) {
    add(
        "4 open + ping + close, libvarn message encryption (AES-256-CBC) vs libpq TLS",
        Figure::OperationsPerSecond, "connections/s (higher is better)", "",
        [&] { return varn->connectPingClose(s.connects, Security::Encrypted); },
        [&] { return pq->connectPingClose(s.connects, Security::Tls); });
    if (tls)
      add(
          "4 open + ping + close, TLS both", Figure::OperationsPerSecond,
          "connections/s (higher is better)", "",
          [&] { return varn->connectPingClose(s.connects, Security::Tls); },
          [&] { return pq->connectPingClose(s.connects, Security::Tls); });
  }
  add(
      "5 whole catalogue run: varn-probe vs psql", Figure::MillisPerOperation,
      "ms per run (lower is better)", "peak RSS of the program, MiB",
      [&] { return varn->catalogueRuns(s.catalogueRuns); },
      [&] { return pq->catalogueRuns(s.catalogueRuns); });

  const char* sides[] = {"libvarn", "libpq"};
  // Every round visits all workloads once, so a slow spell on the machine is spread over several
  // of them and does not fill all samples of one.
  for (int round = 0; round < s.rounds; ++round) {
    for (Workload& w : workloads) {
      if (!w.failure.empty()) continue;
      // Alternate which client goes first, so neither always meets a warmer machine.
      for (int k = 0; k < 2; ++k) {
        // Round 0 runs side 0 then 1, round 1 runs side 1 then 0, and so on.
        const int side = (round + k) % 2;
        Result<Sample> sample = w.run[side]();
        // One failure on either side ends the workload for good. The break also skips the other
        // side if it has not yet run in this round, as there is nothing left to compare.
        if (!sample.ok()) {
          w.failure = sample.error().message();
          std::cerr << w.name << " [" << sides[side] << "] failed: " << w.failure << "\n";
          break;
        }
        w.samples[side].push_back(*sample);
        std::cerr << "round " << round + 1 << "/" << s.rounds << "  " << sides[side] << "  "
                  << w.name << ": " << number(figureOf(w.figure, *sample)) << " " << w.unit << "\n";
      }
    }
  }
  printTable(workloads);
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began);
  std::cout << "\nMedians of " << s.rounds << " rounds; the run took "
            << format("%.0f", took.count()) << " s.\n";
  // The table is printed even when some workloads failed; the exit status tells a calling script
  // about it.
  return std::any_of(workloads.begin(), workloads.end(),
                     [](const Workload& w) { return !w.failure.empty(); })
             ? 1
             : 0;
}

}  // namespace
}  // namespace varn::bench

// Exits with 2 for a bad command line, which sets it apart from the 1 that run() returns for a
// failed setup or workload.
int main(int argc, char** argv) {
  const auto options = varn::bench::parseOptions(argc, argv);
  if (!options) {
    std::cerr << varn::bench::kUsage;
    return 2;
  }
  return varn::bench::run(*options);
}
