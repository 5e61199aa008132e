// varn-chaos: varnlite servers under a mixed workload and a schedule of faults, then a check of
// the database file against what every client was told. Exits 1 on any lost, doubled or torn
// write, 2 when the run itself could not be made.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "check.h"
#include "servers.h"
#include "workload.h"

namespace varn::chaos {
namespace {

constexpr const char* kUsage =
    "usage: varn-chaos --varnlite PATH [options]\n"
    "  --clients N        client threads on one sql::DB (default 16)\n"
    "  --operations N     operations in all, the run's only bound (default 20000)\n"
    "  --faults N         faults spread evenly over the operations (default 10)\n"
    "  --kinds LIST       fault kinds to draw from, comma separated (default: all that apply):\n"
    "                     kill, stall, drop-reply, close-after, slow, standby-loss\n"
    "  --topology T       single (default) or standby (a primary and one standby)\n"
    "  --dsn FORM         with a standby: group (default), rw (rwSeparate=1), login1\n"
    "  --seed N           seed of the schedule and the choices (default: random; or\n"
    "                     VARN_CHAOS_SEED)\n"
    "  --stall-ms N       how long a stall lasts (default 300)\n"
    "  --down-ms N        how long a killed primary stays down (default 1000)\n"
    "  --think-ms N       mean pause of a client between its operations, drawn at random\n"
    "                     (default 0: each client sends its next call at once)\n"
    "  --dir PATH         where the database and the server logs go (default: a new\n"
    "                     directory under the temporary directory, removed after a clean run)\n";

struct Options {
  std::string varnlite;
  int clients = 16;
  std::int64_t operations = 20000;
  int faults = 10;
  std::vector<std::string> kinds;
  std::string topology = "single";
  std::string dsnForm = "group";
  std::optional<std::uint64_t> seed;
  int stallMs = 300;
  int downMs = 1000;
  int thinkMs = 0;
  std::string dir;
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string v = argv[++i];
    try {
      if (a == "--varnlite") {
        o.varnlite = v;
      } else if (a == "--clients") {
        o.clients = std::stoi(v);
      } else if (a == "--operations") {
        o.operations = std::stoll(v);
      } else if (a == "--faults") {
        o.faults = std::stoi(v);
      } else if (a == "--kinds") {
        for (std::size_t at = 0; at <= v.size();) {
          std::size_t comma = std::min(v.find(',', at), v.size());
          if (comma > at) o.kinds.push_back(v.substr(at, comma - at));
          at = comma + 1;
        }
      } else if (a == "--topology") {
        o.topology = v;
      } else if (a == "--dsn") {
        o.dsnForm = v;
      } else if (a == "--seed") {
        o.seed = std::stoull(v);
      } else if (a == "--stall-ms") {
        o.stallMs = std::stoi(v);
      } else if (a == "--down-ms") {
        o.downMs = std::stoi(v);
      } else if (a == "--think-ms") {
        o.thinkMs = std::stoi(v);
      } else if (a == "--dir") {
        o.dir = v;
      } else {
        return std::nullopt;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  const bool known = (o.topology == "single" || o.topology == "standby") &&
                     (o.dsnForm == "group" || o.dsnForm == "rw" || o.dsnForm == "login1");
  if (o.varnlite.empty() || !known || o.clients < 1 || o.operations < 1 || o.faults < 0) {
    return std::nullopt;
  }
  return o;
}

std::int64_t percentile(std::vector<std::int64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[at];
}

std::string millis(std::int64_t ns) {
  return ns < 0 ? "never" : fmt::format("{:.3f} s", static_cast<double>(ns) / 1e9);
}

class Run {
 public:
  Run(Options o, std::uint64_t seed) : o_(std::move(o)), seed_(seed), random_(seed) {}

  int go() {
    if (!makeDir()) return 2;
    if (!startServers()) return 2;
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    if (Status st = driver::ensureRegistered(); !st.ok()) return fail(st.error().message());
    auto db = sql::open("varn", dsn());
    if (!db.ok()) return fail(db.error().message());
    db->setMaxOpenConns(o_.clients);
    db->setMaxIdleConns(o_.clients);
    if (Status st = createTables(*db); !st.ok()) {
      return fail("creating the tables: " + st.error().message());
    }
    w_.db = &*db;
    w_.clock.origin = RunClock{}.now();
    w_.operationBudget = o_.operations;
    w_.meanThinkMs = o_.thinkMs;
    std::vector<WorkerTally> tallies(static_cast<std::size_t>(o_.clients));
    std::vector<std::thread> workers;
    for (int i = 0; i < o_.clients; ++i) {
      workers.emplace_back(runWorker, std::ref(w_), i + 1, seed_ + 7919u * (i + 1),
                           std::ref(tallies[i]));
    }
    schedule();
    for (auto& t : workers) t.join();
    sample();
    const std::int64_t elapsed = w_.clock.now();
    (void)db->close();  // closing after the run: nothing left to report
    for (auto& s : servers_) s->stop(SIGTERM);
    std::vector<WriteRecord> writes;
    for (auto& t : tallies) writes.insert(writes.end(), t.writes.begin(), t.writes.end());
    const Verdict v = checkDatabase(databaseFile(), writes);
    const bool clean = report(tallies, v, elapsed);
    if (clean && !keepDir_) std::filesystem::remove_all(o_.dir);
    if (!clean) std::printf("database and server logs kept in %s\n", o_.dir.c_str());
    return clean ? 0 : 1;
  }

 private:
  int fail(const std::string& why) {
    std::fprintf(stderr, "varn-chaos: %s (logs in %s)\n", why.c_str(), o_.dir.c_str());
    return 2;
  }

  bool makeDir() {
    keepDir_ = !o_.dir.empty();
    if (o_.dir.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "varn-chaos-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) return fail("cannot make a directory") == 0;
      o_.dir = pattern;
    }
    std::error_code ec;
    std::filesystem::create_directories(o_.dir, ec);
    return !ec;
  }

  std::string databaseFile() const { return o_.dir + "/chaos.db"; }

  bool startServers() {
    const std::vector<std::string> common = {"--database",     databaseFile(),
                                             "--max-sessions", std::to_string(o_.clients * 2 + 16),
                                             "--log-level",    "error"};
    auto add = [&](const std::string& name, std::vector<std::string> args) {
      args.insert(args.end(), common.begin(), common.end());
      servers_.push_back(std::make_unique<Server>(o_.varnlite, o_.dir, name, std::move(args)));
      return servers_.back().get();
    };
    if (o_.topology == "standby") {
      // The standby first: the primary announces its address.
      standby_ = add("standby", {"--server-mode", "STANDBY", "--instance-name", "STANDBY1"});
      if (!standby_->start()) return fail(standby_->failure()) == 0;
      primary_ = add("primary", {"--server-mode", "PRIMARY", "--instance-name", "PRIMARY",
                                 "--standby", standby_->address()});
    } else {
      primary_ = add("primary", {});
    }
    return primary_->start() || fail(primary_->failure()) == 0;
  }

  std::string dsn() const {
    const std::string tail = "svcConfPath=/nonexistent/varn_svc.conf";
    if (standby_ == nullptr) return "varn://SYSDBA:SYSDBA@" + primary_->address() + "?" + tail;
    const std::string group = "varn://SYSDBA:SYSDBA@chaos?chaos=(" + primary_->address() + "," +
                              standby_->address() + ")&" + tail;
    if (o_.dsnForm == "rw") {
      return "varn://SYSDBA:SYSDBA@" + primary_->address() + "?" + tail + "&rwSeparate=1";
    }
    return o_.dsnForm == "login1" ? group + "&loginMode=1" : group;
  }

  std::vector<std::string> kinds() const {
    std::vector<std::string> all = {"kill", "stall", "drop-reply", "close-after", "slow"};
    if (standby_ != nullptr) all.push_back("standby-loss");
    if (o_.kinds.empty()) return all;
    std::vector<std::string> chosen;
    for (const auto& k : o_.kinds) {
      if (std::find(all.begin(), all.end(), k) != all.end()) chosen.push_back(k);
    }
    return chosen;
  }

  bool workersDone() const { return w_.started.load() >= w_.operationBudget; }

  // Waits until `operations` have started (or the run is over).
  void waitForOperations(std::int64_t operations) const {
    while (w_.started.load() < operations && !workersDone()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void sample() {
    const ProcessFigures f = primary_->figures();
    peak_.rssKiB = std::max(peak_.rssKiB, f.rssKiB);
    peak_.threads = std::max(peak_.threads, f.threads);
  }

  // Restarts a server with `extra` for a stretch of `hold` operations, then as it was.
  void restartFor(Server& s, const std::vector<std::string>& extra, std::int64_t hold) {
    s.stop(SIGKILL);
    s.start(extra);
    waitForOperations(w_.started.load() + hold);
    s.stop(SIGKILL);
    s.start();
  }

  void inject(FaultWindow& f, std::int64_t hold) {
    std::uniform_int_distribution<int> small(5, 200);
    if (f.kind == "kill") {
      // Down for a while, so that sessions move to a standby where there is one.
      primary_->stop(SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(o_.downMs));
      primary_->start();
    } else if (f.kind == "stall") {
      primary_->pause();
      std::this_thread::sleep_for(std::chrono::milliseconds(o_.stallMs));
      primary_->resume();
    } else if (f.kind == "drop-reply") {
      restartFor(*primary_, {"--fault-drop-reply", std::to_string(small(random_))}, hold);
    } else if (f.kind == "close-after") {
      restartFor(*primary_, {"--fault-close-after", std::to_string(small(random_))}, hold);
    } else if (f.kind == "slow") {
      restartFor(*primary_, {"--fault-delay-ms", "20"}, hold);
    } else if (f.kind == "standby-loss") {
      standby_->stop(SIGKILL);
      waitForOperations(w_.started.load() + hold);
      standby_->start();
    }
  }

  void schedule() {
    std::vector<std::string> pool = kinds();
    if (pool.empty() || o_.faults == 0) return;
    const std::int64_t gap = o_.operations / (o_.faults + 1);
    for (int i = 0; i < o_.faults && !workersDone(); ++i) {
      waitForOperations(gap * (i + 1));
      if (workersDone()) break;
      auto& f = *windows_.emplace_back(std::make_unique<FaultWindow>());
      // Every kind in turn, in an order the seed shuffles each round, so each gets its share.
      if (i % pool.size() == 0) std::shuffle(pool.begin(), pool.end(), random_);
      f.kind = pool[i % pool.size()];
      sample();
      f.injectedNs = w_.clock.now();
      w_.repaired.store(nullptr);
      w_.openFault.store(&f);
      inject(f, gap / 2);
      f.repairedNs = w_.clock.now();
      w_.repaired.store(&f);
      // The next fault waits for the writes to come back, so that each window is its own.
      while (f.firstWriteNs.load() < 0 && !workersDone()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      w_.openFault.store(nullptr);
      if (!primary_->running() || (standby_ != nullptr && !standby_->running())) {
        std::fprintf(stderr, "varn-chaos: a server did not come back: %s%s\n",
                     primary_->failure().c_str(), standby_ ? standby_->failure().c_str() : "");
        break;
      }
    }
  }

  // Prints the table; true when the run is clean.
  bool report(std::vector<WorkerTally>& tallies, const Verdict& v, std::int64_t elapsedNs) {
    std::int64_t operations = 0, ok = 0, misses = 0;
    std::map<std::string, std::int64_t> errors;
    std::vector<std::int64_t> calm, fault;
    for (auto& t : tallies) {
      operations += t.operations;
      ok += t.ok;
      misses += t.transactionReadMisses;
      for (const auto& [k, n] : t.errors) errors[k] += n;
      calm.insert(calm.end(), t.latencyUsCalm.begin(), t.latencyUsCalm.end());
      fault.insert(fault.end(), t.latencyUsFault.begin(), t.latencyUsFault.end());
    }
    std::sort(calm.begin(), calm.end());
    std::sort(fault.begin(), fault.end());
    std::printf("\nvarn-chaos  seed %llu (VARN_CHAOS_SEED=%llu replays the schedule)\n",
                static_cast<unsigned long long>(seed_), static_cast<unsigned long long>(seed_));
    std::printf("topology %s%s, %d clients, think %d ms, %.1f s\n", o_.topology.c_str(),
                standby_ ? (", dsn " + o_.dsnForm).c_str() : "", o_.clients, o_.thinkMs,
                static_cast<double>(elapsedNs) / 1e9);
    std::printf("%-34s %12s\n", "", "count");
    std::printf("%-34s %12lld\n", "operations", static_cast<long long>(operations));
    std::printf("%-34s %12lld\n", "  succeeded", static_cast<long long>(ok));
    for (const auto& [k, n] : errors) {
      std::printf("%-34s %12lld\n", ("  error " + k).c_str(), static_cast<long long>(n));
    }
    auto line = [](const char* what, std::int64_t n) {
      std::printf("%-34s %12lld\n", what, static_cast<long long>(n));
    };
    line("writes acknowledged", v.acknowledged);
    line("writes failed", v.failed);
    line("writes outcome unknown", v.unknown);
    line("  of which ran", v.unknownPresent);
    line("LOST (acknowledged, absent)", v.lost);
    line("DOUBLED (found more than once)", v.doubled);
    line("FAILED YET PRESENT", v.failedPresent);
    line("ROWS NO CLIENT WROTE", v.strangers);
    line("TORN ACCOUNTS (balance mismatch)", v.tornAccounts);
    line("TX READS MISSING OWN WRITE", misses);
    if (!v.failure.empty()) std::printf("CHECK FAILED: %s\n", v.failure.c_str());
    std::printf("\n%-22s %10s %10s %10s %10s\n", "latency (ms)", "calls", "p50", "p99", "p999");
    for (auto [name, set] :
         {std::pair<const char*, std::vector<std::int64_t>*>{"outside faults", &calm},
          {"inside fault windows", &fault}}) {
      std::printf("%-22s %10zu %10.2f %10.2f %10.2f\n", name, set->size(),
                  static_cast<double>(percentile(*set, 0.5)) / 1e3,
                  static_cast<double>(percentile(*set, 0.99)) / 1e3,
                  static_cast<double>(percentile(*set, 0.999)) / 1e3);
    }
    std::printf("\n%-14s %6s %16s %22s\n", "fault", "count", "longest down",
                "writes back after (max)");
    std::map<std::string, std::pair<int, std::pair<std::int64_t, std::int64_t>>> byKind;
    for (const auto& w : windows_) {
      auto& [count, worst] = byKind[w->kind];
      ++count;
      worst.first = std::max(worst.first, w->repairedNs - w->injectedNs);
      // Writes are back once one succeeded and none failed any more.
      const std::int64_t first = w->firstWriteNs.load();
      const std::int64_t back =
          first < 0 ? -1 : std::max(first, w->lastFailedWriteNs.load()) - w->repairedNs;
      worst.second = (back < 0 || worst.second < 0) ? -1 : std::max(worst.second, back);
    }
    for (const auto& [kind, entry] : byKind) {
      std::printf("%-14s %6d %16s %22s\n", kind.c_str(), entry.first,
                  millis(entry.second.first).c_str(), millis(entry.second.second).c_str());
    }
    std::printf("\nprimary server peak: %lld KiB resident, %d threads\n",
                static_cast<long long>(peak_.rssKiB), peak_.threads);
    const bool clean = v.clean() && misses == 0;
    std::printf("verdict: %s\n", clean ? "clean" : "VIOLATIONS");
    return clean;
  }

  Options o_;
  std::uint64_t seed_;
  std::mt19937_64 random_;
  bool keepDir_ = false;
  std::vector<std::unique_ptr<Server>> servers_;
  Server* primary_ = nullptr;
  Server* standby_ = nullptr;
  Workload w_;
  std::vector<std::unique_ptr<FaultWindow>> windows_;
  ProcessFigures peak_;
};

}  // namespace
}  // namespace varn::chaos

int main(int argc, char** argv) {
  using namespace varn::chaos;
  ::signal(SIGPIPE, SIG_IGN);
  auto options = parse(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::uint64_t seed = options->seed.value_or(0);
  if (!options->seed) {
    if (const char* env = std::getenv("VARN_CHAOS_SEED"); env != nullptr && *env != '\0') {
      seed = std::strtoull(env, nullptr, 10);
    } else {
      seed = std::random_device{}();
    }
  }
  std::printf("varn-chaos: seed %llu\n", static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  return Run(std::move(*options), seed).go();
}
