// The mixed workload of a chaos run: point queries, inserts and two-row transfers from many
// threads on one sql::DB, each write recorded with what the client was told of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "varn/varn.h"

namespace varn::chaos {

inline constexpr int kAccounts = 64;
inline constexpr std::int64_t kOpeningBalance = 1'000'000;

// What the client knows of a write after it returned.
enum class Outcome : std::uint8_t {
  Acknowledged,  // it succeeded: it must be in the database exactly once
  Failed,        // the server refused it or it never reached a commit: it must be absent
  Unknown,       // the connection broke while it may have run: at most once
};

struct WriteRecord {
  std::int64_t tag = 0;
  Outcome outcome = Outcome::Failed;
};

// The tables, made fresh through the primary before the clients start.
Status createTables(const sql::DB& db);

// Whether a failed request may still have run on the server: only when the client lost the
// connection (or its deadline) after sending it; an error the server answered means it did not.
bool mayHaveRun(const Error& e);
// The kind of an error, for the table: "outcome unknown" or its code.
std::string errorKey(const Error& e);

// Shared by the workers and the fault schedule: time in nanoseconds since the run started.
struct RunClock {
  std::int64_t now() const;
  std::int64_t origin = 0;
};

// One fault's timeline: injected, repaired, and the first write acknowledged that started after
// the repair (-1 until there is one).
struct FaultWindow {
  std::string kind;
  std::int64_t injectedNs = 0;
  std::int64_t repairedNs = 0;
  std::atomic<std::int64_t> firstWriteNs{-1};
  // The last write that started after the repair and still failed, until the next fault (-1:
  // none). A session the fault left on the wrong server shows here, while others write.
  std::atomic<std::int64_t> lastFailedWriteNs{-1};
};

struct WorkerTally {
  std::int64_t operations = 0;
  std::int64_t ok = 0;
  std::map<std::string, std::int64_t> errors;
  std::vector<std::int64_t> latencyUsCalm;   // successful calls outside any fault window
  std::vector<std::int64_t> latencyUsFault;  // successful calls started inside one
  std::vector<WriteRecord> writes;
  std::int64_t transactionReadMisses = 0;  // a read in a transaction missed its own write
};

struct Workload {
  const sql::DB* db = nullptr;
  RunClock clock;
  std::int64_t operationBudget = 0;
  // Mean pause between a client's calls, as users leave between their requests; 0: none.
  int meanThinkMs = 0;
  std::atomic<std::int64_t> started{0};
  // The fault now open (its window), or null between faults.
  std::atomic<FaultWindow*> openFault{nullptr};
  // The last fault repaired, until the next is injected.
  std::atomic<FaultWindow*> repaired{nullptr};
};

// Runs operations until the budget is spent; `worker` numbers the tags it writes.
void runWorker(Workload& w, int worker, std::uint64_t seed, WorkerTally& tally);

}  // namespace varn::chaos
