/*
 * Drives random reads and writes against one database from several workers and keeps what the
 * client was told of each write. A worker claims an operation from the shared budget, times it,
 * and files the result in its own tally. The fault windows are shared through atomics: the open
 * one sorts latencies, the repaired one collects write times after the repair. The tables must
 * exist before a worker starts, and a window's repairedNs must be set before the window is
 * published as repaired.
 */
#include "workload.h"

#include <chrono>
#include <random>
#include <thread>

#include <fmt/format.h>

namespace varn::chaos {
namespace {

// No call may hang a worker: a stalled server costs at most this much of one.
constexpr auto kCallDeadline = std::chrono::seconds(15);

constexpr const char* kInsertEvent =
    "INSERT INTO CHAOS_EVENTS (TAG, KIND, SRC, DST, AMOUNT) VALUES (?, ?, ?, ?, ?)";

// The default value, as pointQuery() returns it on an error, reads as a failed call that was no
// write.
struct Call {
  bool ok = false;
  bool wrote = false;  // a write, whether it succeeded or not
};

// Holds references to the workload and the tally, so both must outlive it. The tally has no lock:
// two workers must not share one.
class Worker {
 public:
  Worker(Workload& w, int worker, std::uint64_t seed, WorkerTally& tally)
      : w_(w), worker_(worker), random_(seed), tally_(tally) {}

  void run() {
    // The distribution takes a rate: a mean of 20 ms gives 0.05. The fallback of 1.0 only keeps
    // the rate positive, since nothing is drawn when the mean is 0.
    std::exponential_distribution<double> think(w_.meanThinkMs > 0 ? 1.0 / w_.meanThinkMs : 1.0);
    // fetch_add returns the count before the addition, so a budget of 100 admits 0 to 99. Each
    // worker adds one more as it leaves, and started ends above the budget.
    while (w_.started.fetch_add(1) < w_.operationBudget) {
      if (w_.meanThinkMs > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(think(random_)));
      }
      const std::int64_t start = w_.clock.now();
      // Read before the call, so a call that starts in a calm spell and meets a fault on its way
      // still counts as calm.
      FaultWindow* fault = w_.openFault.load();
      Call call;
      // 0 to 4 read, 5 to 7 insert, 8 and 9 transfer: about 50, 30 and 20 percent.
      const int pick = static_cast<int>(random_() % 10);
      if (pick < 5) {
        call = pointQuery();
      } else if (pick < 8) {
        call = insert();
      } else {
        call = transfer();
      }
      const std::int64_t end = w_.clock.now();
      ++tally_.operations;
      if (!call.ok) {
        if (call.wrote) noteFailedWrite(start);
        continue;
      }
      ++tally_.ok;
      (fault != nullptr ? tally_.latencyUsFault : tally_.latencyUsCalm)
          .push_back((end - start) / 1000);
      if (call.wrote) noteWrite(start, end);
    }
  }

 private:
  Context deadline() const { return Context::background().withTimeout(kCallDeadline); }

  // Worker 3's first tag is 3000000001. Tags stay unique across workers while each writes fewer
  // than a billion; the cast comes first because that product would overflow an int.
  std::int64_t nextTag() { return static_cast<std::int64_t>(worker_) * 1'000'000'000 + ++seq_; }

  int account() { return static_cast<int>(random_() % kAccounts) + 1; }

  void failed(const Error& e) { ++tally_.errors[errorKey(e)]; }

  Call pointQuery() {
    std::int64_t balance = 0;
    Status st =
        w_.db->queryRow(deadline(), "SELECT BALANCE FROM CHAOS_ACCOUNTS WHERE ID = ?", {account()})
            .scan(balance);
    if (!st.ok()) {
      failed(st.error());
      return {};
    }
    return {true, false};
  }

  Call insert() {
    const std::int64_t tag = nextTag();
    auto done = w_.db->exec(deadline(), kInsertEvent, {tag, std::string("I"), 0, 0, 0});
    if (!done.ok()) {
      failed(done.error());
      // A failed insert is recorded too, so its tag can still be looked for in the database.
      tally_.writes.push_back({tag, mayHaveRun(done.error()) ? Outcome::Unknown : Outcome::Failed});
      return {false, true};
    }
    tally_.writes.push_back({tag, Outcome::Acknowledged});
    return {true, true};
  }

  // Moves an amount between two accounts, records the move as an event and reads the event back
  // inside the transaction, which must see it.
  Call transfer() {
    const std::int64_t tag = nextTag();
    const int from = account();
    int to = account();
    // Takes the next account and wraps at the end: 5 gives 6, and 64 gives 64 % 64 + 1 = 1.
    if (to == from) to = from % kAccounts + 1;
    const std::int64_t amount = static_cast<std::int64_t>(random_() % 100) + 1;
    auto abandon = [&](const Error& e) {
      failed(e);
      // Nothing was committed: the transaction ends with its session or its rollback.
      tally_.writes.push_back({tag, Outcome::Failed});
      return Call{false, true};
    };
    auto tx = w_.db->begin(deadline());
    if (!tx.ok()) return abandon(tx.error());
    // The same amount leaves one account and enters the other, so a whole transfer keeps the sum
    // of all balances and half of one would change it.
    for (auto [sql, args] :
         {std::pair<const char*, std::vector<sql::Value>>{
              "UPDATE CHAOS_ACCOUNTS SET BALANCE = BALANCE - ? WHERE ID = ?", {amount, from}},
          {"UPDATE CHAOS_ACCOUNTS SET BALANCE = BALANCE + ? WHERE ID = ?", {amount, to}},
          {kInsertEvent, {tag, std::string("T"), from, to, amount}}}) {
      if (auto r = tx->exec(deadline(), sql, args); !r.ok()) return abandon(r.error());
    }
    std::int64_t seen = 0;
    if (Status st =
            tx->queryRow(deadline(), "SELECT COUNT(*) FROM CHAOS_EVENTS WHERE TAG = ?", {tag})
                .scan(seen);
        !st.ok()) {
      return abandon(st.error());
    }
    // A miss is only counted; the transaction still goes on to its commit.
    if (seen != 1) ++tally_.transactionReadMisses;
    // Only here can a transfer's outcome be unknown, as the commit may have taken effect before
    // its reply was lost.
    if (Status st = tx->commit(); !st.ok()) {
      failed(st.error());
      tally_.writes.push_back({tag, mayHaveRun(st.error()) ? Outcome::Unknown : Outcome::Failed});
      return {false, true};
    }
    tally_.writes.push_back({tag, Outcome::Acknowledged});
    return {true, true};
  }

  // With a repair at 5000, a write from 4900 to 5200 is passed over and one from 5100 to 5300
  // stores 5300. The exchange succeeds only while the field is -1, so later writes leave it alone.
  void noteWrite(std::int64_t start, std::int64_t end) {
    FaultWindow* last = w_.repaired.load();
    if (last == nullptr || start < last->repairedNs) return;
    std::int64_t none = -1;
    last->firstWriteNs.compare_exchange_strong(none, end);
  }

  void noteFailedWrite(std::int64_t start) {
    FaultWindow* last = w_.repaired.load();
    if (last == nullptr || start < last->repairedNs) return;
    const std::int64_t end = w_.clock.now();
    std::int64_t seen = last->lastFailedWriteNs.load();
    // Keeps the largest time: a failed exchange reloads seen, and the loop ends once another
    // worker has stored the same or a later one.
    while (seen < end && !last->lastFailedWriteNs.compare_exchange_weak(seen, end)) {
    }
  }

  Workload& w_;
  int worker_;
  std::mt19937_64 random_;
  WorkerTally& tally_;
  std::int64_t seq_ = 0;
};

}  // namespace

// With origin still 0 this is the raw steady clock reading, so origin must be set before times
// count from the start of the run.
std::int64_t RunClock::now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() -
         origin;
}

Status createTables(const sql::DB& db) {
  VARN_TRY(db.exec("CREATE TABLE CHAOS_ACCOUNTS (ID INT PRIMARY KEY, BALANCE BIGINT NOT NULL)"));
  // No key on TAG: a write the client sent once and the database holds twice must show.
  VARN_TRY(db.exec(
      "CREATE TABLE CHAOS_EVENTS (TAG BIGINT NOT NULL, KIND VARCHAR(1) NOT NULL, SRC INT, DST INT, "
      "AMOUNT BIGINT)"));
  VARN_TRY(db.exec("CREATE INDEX CHAOS_EVENTS_TAG ON CHAOS_EVENTS (TAG)"));
  // The ids run from 1 to kAccounts without a gap, the range account() draws from.
  for (int id = 1; id <= kAccounts; ++id) {
    VARN_TRY(
        db.exec("INSERT INTO CHAOS_ACCOUNTS (ID, BALANCE) VALUES (?, ?)", {id, kOpeningBalance}));
  }
  return okStatus();
}

void runWorker(Workload& w, int worker, std::uint64_t seed, WorkerTally& tally) {
  Worker(w, worker, seed, tally).run();
}

bool mayHaveRun(const Error& e) {
  // The error knows whether the request never left whole or the server refused it; anything
  // else (a broken or switched connection, a deadline, a garbled reply) leaves open whether it ran.
  return !e.safeToRetry();
}

// The suffix splits one kind into two keys, such as "bad connection" and "bad connection (outcome
// unknown)".
std::string errorKey(const Error& e) {
  std::string kind;
  switch (e.kind()) {
    case ErrorKind::Varn:
      kind = fmt::format("code {}", e.code());
      break;
    case ErrorKind::BadConnection:
      kind = "bad connection";
      break;
    case ErrorKind::Canceled:
      kind = "deadline";
      break;
    default:
      kind = "other";
      break;
  }
  return mayHaveRun(e) ? kind + " (outcome unknown)" : kind;
}

}  // namespace varn::chaos
