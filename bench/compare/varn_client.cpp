/*
 * Runs the workloads through varn::sql, each returning a Sample or the first error met. A pool
 * held to one connection carries the table workloads, which need createTables to have run; the
 * connection workload opens a fresh DB for each pass, and the catalogue workload starts a child
 * program. Statements are prepared and insert values converted before the Stopwatch starts, so the
 * timed part is mostly driver and server work.
 */
#include "bench/compare/varn_client.h"

#include <cstdio>

#include "bench/bench_tables.h"
#include "varn/varn.h"

namespace varn::bench {
namespace {

Error failed(const std::string& what) {
  return Error::of(ErrorKind::Other, what);
}

// All seven fields must be present, so a time without a fraction is refused. The fraction is read
// as a whole number of microseconds and must have six digits: ".000042" becomes 42 and then 42000,
// whereas ".5" would be taken as 5 microseconds.
Result<sql::Time> parseCreated(const std::string& text) {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
  if (std::sscanf(text.c_str(), "%d-%u-%u %u:%u:%u.%u", &year, &month, &day, &hour, &minute,
                  &second, &micros) != 7)
    return failed("bad time " + text);
  return sql::Time::fromCivil(
      {year, month, day, hour, minute, second, static_cast<std::int32_t>(micros) * 1000});
}

}  // namespace

Result<VarnClient> VarnClient::open(VarnEndpoints endpoints) {
  VARN_TRY(driver::ensureRegistered());
  VARN_ASSIGN_OR_RETURN(sql::DB db, sql::open("varn", endpoints.plain.dsn));
  // One open and one idle connection keep the same session alive from call to call, so
  // reconnecting does not creep into the timings.
  db.setMaxOpenConns(1);
  db.setMaxIdleConns(1);
  VARN_TRY(db.ping());
  return VarnClient(std::move(endpoints), std::move(db));
}

Status VarnClient::createTables(std::int64_t rows) {
  // The list runs in order, since the rows table has to exist before it is filled; the first error
  // ends it.
  for (const std::string& sql : {std::string(kVarnliteCreateRows), varnliteFillRows(rows),
                                 std::string(kVarnliteCreateInsert)}) {
    VARN_TRY(db_.exec(sql));
  }
  return okStatus();
}

Result<Sample> VarnClient::pointQueries(const std::vector<std::int64_t>& ids) {
  VARN_ASSIGN_OR_RETURN(
      sql::Stmt stmt, db_.prepare("SELECT ID, NAME, AMOUNT, CREATED FROM BENCH_ROWS WHERE ID = ?"));
  std::int64_t id = 0;
  std::string name, amount;
  sql::Time created;
  Stopwatch watch(endpoints_.plain.pid);
  for (std::int64_t key : ids) {
    VARN_TRY(stmt.queryRow(Context::background(), {key}).scan(id, name, amount, created));
    // id keeps its value between passes, so comparing it with the key also catches a scan that
    // left it unchanged.
    if (id != key) return failed("point query answered the wrong row");
  }
  return watch.stop(static_cast<std::int64_t>(ids.size()));
}

Result<Sample> VarnClient::fetchAll(std::int64_t rows) {
  std::int64_t id = 0, seen = 0;
  std::string name, amount;
  sql::Time created;
  // The clock starts before the query is sent, so its execution counts along with the fetching.
  Stopwatch watch(endpoints_.plain.pid);
  VARN_ASSIGN_OR_RETURN(sql::Rows result, db_.query(kVarnliteSelectRows));
  while (result.next()) {
    VARN_TRY(result.scan(id, name, amount, created));
    ++seen;
  }
  // next() returning false may mean the end of the rows or an error, and only err() tells them
  // apart.
  if (auto err = result.err()) return *err;
  Sample sample = watch.stop(seen);
  if (seen != rows) return failed("fetched " + std::to_string(seen) + " rows");
  return sample;
}

const char* VarnClient::insertMethod() {
  return "Stmt::execBatch, one array request per batch";
}

Result<Sample> VarnClient::insertBatches(const std::vector<InsertRow>& rows, int batchRows) {
  VARN_TRY(db_.exec("DELETE FROM BENCH_INSERT"));
  // Every batch is built in memory and every time parsed before the clock starts.
  std::vector<std::vector<std::vector<sql::Value>>> batches;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Opens a new batch at each multiple of batchRows: 2500 rows by 1000 start batches at 0, 1000
    // and 2000, the last holding 500. Row 0 always opens one, so back() is valid. batchRows must
    // not be zero.
    if (i % static_cast<std::size_t>(batchRows) == 0) batches.emplace_back();
    VARN_ASSIGN_OR_RETURN(sql::Time created, parseCreated(rows[i].created));
    batches.back().push_back({rows[i].id, rows[i].name, rows[i].amount, created});
  }
  VARN_ASSIGN_OR_RETURN(sql::Stmt stmt, db_.prepare("INSERT INTO BENCH_INSERT VALUES(?, ?, ?, ?)"));
  std::int64_t inserted = 0;
  Stopwatch watch(endpoints_.plain.pid);
  for (const auto& batch : batches) {
    VARN_ASSIGN_OR_RETURN(sql::BatchResult done, stmt.execBatch(Context::background(), batch));
    // A batch can fail in two ways: the call itself returns an error, or it succeeds and reports a
    // failure inside its result. Both end the workload.
    if (done.failure) return *done.failure;
    inserted += done.rowsAffected;
  }
  Sample sample = watch.stop(inserted);
  if (inserted != static_cast<std::int64_t>(rows.size()))
    return failed("inserted " + std::to_string(inserted) + " rows");
  return sample;
}

Result<Sample> VarnClient::connectPingClose(int count, Security security) {
  // Each kind of session has its own server, and the Stopwatch must watch the process of the one
  // chosen here.
  const VarnServer& server = security == Security::Plain       ? endpoints_.plain
                             : security == Security::Encrypted ? endpoints_.encrypted
                                                               : endpoints_.tls;
  if (server.dsn.empty()) return failed("no server for this kind of session");
  Stopwatch watch(server.pid);
  for (int i = 0; i < count; ++i) {
    VARN_ASSIGN_OR_RETURN(sql::DB db, sql::open("varn", server.dsn));
    VARN_TRY(db.ping());
    // Closing explicitly keeps it inside the timing and lets its error end the workload.
    VARN_TRY(db.close());
  }
  return watch.stop(count);
}

Result<Sample> VarnClient::catalogueRuns(int count) {
  const Stopwatch server(endpoints_.plain.pid);
  Sample total;
  for (int i = 0; i < count; ++i) {
    VARN_ASSIGN_OR_RETURN(ChildRun run, runChild(endpoints_.probeArgv));
    // A zero exit status is not enough: the output must also contain the "|ok|" field.
    if (run.exitStatus != 0 || run.out.find("|ok|") == std::string::npos)
      return failed("varn-probe failed: " + run.out);
    addChildRun(total, run.sample);
  }
  // Measured once across all the runs, since addChildRun leaves this field alone.
  total.serverCpuSeconds = server.stop(count).serverCpuSeconds;
  return total;
}

}  // namespace varn::bench
