/*
 * Runs each workload against a PostgreSQL server through libpq and returns its timing as a Sample.
 * One connection, made by open, serves the table workloads; createTables has to run first, because
 * they read or fill its tables. The connection and catalogue workloads leave that connection alone
 * and use sessions or child processes of their own. Preparation comes before the Stopwatch starts,
 * and a wrong answer, row count or exit status turns the whole workload into an error rather than
 * a sample.
 */
#include "bench/compare/pq_client.h"

#include <algorithm>
#include <cstdlib>

namespace varn::bench {
namespace {

// Lets a unique_ptr free results with PQclear, so the early returns on errors release them too.
struct Clear {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, Clear>;

Error failed(const std::string& what) {
  return Error::of(ErrorKind::Other, what);
}

// The text comes from the connection, which holds only the latest error, so call this before any
// other libpq call on conn.
Error failed(PGconn* conn, const std::string& what) {
  return failed(what + ": " + PQerrorMessage(conn));
}

// A null result, which libpq gives when it is out of memory or cannot send the command, counts as
// a failure like any unwanted status.
Status expect(PGconn* conn, const ResultPtr& result, ExecStatusType wanted,
              const std::string& what) {
  if (!result || PQresultStatus(result.get()) != wanted) return failed(conn, what);
  return okStatus();
}

}  // namespace

Result<PqClient> PqClient::open(PqEndpoints endpoints) {
  Connection conn(PQconnectdb(endpoints.plain.c_str()));
  // PQconnectdb hands back an object even when connecting fails. It is needed to read the error
  // message, and conn still finishes it on the way out.
  if (PQstatus(conn.get()) != CONNECTION_OK) return failed(conn.get(), "connect");
  // Notices ("table does not exist, skipping") would only clutter the progress output.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  return PqClient(std::move(endpoints), std::move(conn));
}

// Serves commands and queries alike by accepting both success statuses; any rows returned are
// dropped. On failure the SQL text itself opens the error message.
Status PqClient::run(const std::string& sql) {
  ResultPtr result(PQexec(conn_.get(), sql.c_str()));
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return failed(conn_.get(), sql);
  return okStatus();
}

// Drops both tables first, so a repeated call starts afresh. For i = 2 the row holds 74.125 and
// 22:13:22, and the name is 14 characters plus 18 padded digits, which exactly fills VARCHAR(32).
// ANALYZE follows the fill so that the planner's statistics describe the full table; it also sets
// the last_analyze that the first catalogue query filters on.
Status PqClient::createTables(std::int64_t rows) {
  // The same rows as varnlite's (bench/bench_tables.h).
  const std::string statements[] = {
      "DROP TABLE IF EXISTS bench_rows, bench_insert",
      "CREATE TABLE bench_rows(id BIGINT PRIMARY KEY, name VARCHAR(32), amount NUMERIC(18,4), "
      "created TIMESTAMP)",
      "INSERT INTO bench_rows SELECT i, 'customer name ' || lpad(i::text, 18, '0'), "
      "i * 37 + 0.125, timestamp '2023-11-14 22:13:20' + i * interval '1 second' "
      "FROM generate_series(1, " +
          std::to_string(rows) + ") i",
      "ANALYZE bench_rows",
      "CREATE TABLE bench_insert(id BIGINT, name VARCHAR(32), amount NUMERIC(18,4), "
      "created TIMESTAMP)",
  };
  for (const std::string& sql : statements) VARN_TRY(run(sql));
  return okStatus();
}

Result<Sample> PqClient::pointQueries(const std::vector<std::int64_t>& ids) {
  PGconn* conn = conn_.get();
  // Prepared statements live as long as the session, and this one is reused across workloads.
  // Without this, preparing "point" a second time would fail because the name is taken.
  VARN_TRY(run("DEALLOCATE ALL"));
  ResultPtr prepared(PQprepare(
      conn, "point", "SELECT id, name, amount, created FROM bench_rows WHERE id = $1", 1, nullptr));
  VARN_TRY(expect(conn, prepared, PGRES_COMMAND_OK, "prepare"));
  std::string name, amount, created;
  // Started after the prepare, so parsing the statement is not timed. The process watched is the
  // backend that serves this connection.
  Stopwatch watch(PQbackendPID(conn));
  for (std::int64_t key : ids) {
    const std::string text = std::to_string(key);
    const char* values[] = {text.c_str()};
    // The null lengths and formats and the final 0 mean that parameters and results both travel as
    // text.
    ResultPtr row(PQexecPrepared(conn, "point", 1, values, nullptr, nullptr, 0));
    VARN_TRY(expect(conn, row, PGRES_TUPLES_OK, "point query"));
    // The row count is tested first because PQgetvalue has no row 0 to read in an empty result.
    // The id is the primary key, so a key matches one row at most.
    if (PQntuples(row.get()) != 1 || std::strtoll(PQgetvalue(row.get(), 0, 0), nullptr, 10) != key)
      return failed("point query answered the wrong row");
    // PQgetvalue points into the result, which is freed at the end of this pass. Copying makes the
    // client really take each value, and the strings keep their capacity between passes.
    name.assign(PQgetvalue(row.get(), 0, 1), PQgetlength(row.get(), 0, 1));
    amount.assign(PQgetvalue(row.get(), 0, 2), PQgetlength(row.get(), 0, 2));
    created.assign(PQgetvalue(row.get(), 0, 3), PQgetlength(row.get(), 0, 3));
  }
  return watch.stop(static_cast<std::int64_t>(ids.size()));
}

Result<Sample> PqClient::fetchAll(std::int64_t rows) {
  PGconn* conn = conn_.get();
  std::int64_t id = 0, seen = 0;
  std::string name, amount, created;
  Stopwatch watch(PQbackendPID(conn));
  // Single-row mode can only be chosen right after the query is sent and before its first result
  // is read, so the order of these two calls matters.
  if (!PQsendQueryParams(conn, "SELECT id, name, amount, created FROM bench_rows", 0, nullptr,
                         nullptr, nullptr, nullptr, 0) ||
      !PQsetSingleRowMode(conn))
    return failed(conn, "fetch");
  // Reads until PQgetResult returns null, even after the closing PGRES_TUPLES_OK, because the
  // connection accepts no new command before that null has been taken. Each PGRES_SINGLE_TUPLE
  // result carries exactly one row, at index 0.
  for (;;) {
    ResultPtr result(PQgetResult(conn));
    if (!result) break;
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_TUPLES_OK) continue;  // the end of the rows
    if (status != PGRES_SINGLE_TUPLE) return failed(conn, "fetch");
    id = std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    name.assign(PQgetvalue(result.get(), 0, 1), PQgetlength(result.get(), 0, 1));
    amount.assign(PQgetvalue(result.get(), 0, 2), PQgetlength(result.get(), 0, 2));
    created.assign(PQgetvalue(result.get(), 0, 3), PQgetlength(result.get(), 0, 3));
    ++seen;
  }
  Sample sample = watch.stop(seen);
  // Ids start at 1, so an id still 0 means that no row arrived or its id did not parse. Asking for
  // 0 rows therefore fails as well.
  if (seen != rows || id == 0) return failed("fetched " + std::to_string(seen) + " rows");
  return sample;
}

Result<Sample> PqClient::insertBatches(const std::vector<InsertRow>& rows, int batchRows) {
  PGconn* conn = conn_.get();
  // Empties the table so that every call inserts into the same starting state.
  VARN_TRY(run("TRUNCATE bench_insert"));
  VARN_TRY(run("DEALLOCATE ALL"));
  ResultPtr prepared(
      PQprepare(conn, "insert", "INSERT INTO bench_insert VALUES($1, $2, $3, $4)", 4, nullptr));
  VARN_TRY(expect(conn, prepared, PGRES_COMMAND_OK, "prepare"));
  // The ids are turned into text before the clock starts; the other columns are text already, so
  // the timed loop only passes pointers.
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const InsertRow& row : rows) ids.push_back(std::to_string(row.id));

  std::int64_t inserted = 0;
  Stopwatch watch(PQbackendPID(conn));
  if (!PQenterPipelineMode(conn)) return failed(conn, "pipeline mode");
  // Cuts the rows into runs of batchRows, the last one possibly shorter: 2500 rows by 1000 give 0
  // to 1000, 1000 to 2000 and 2000 to 2500. batchRows must be above zero, or first would never
  // advance.
  for (std::size_t first = 0; first < rows.size(); first += static_cast<std::size_t>(batchRows)) {
    const std::size_t end = std::min(rows.size(), first + static_cast<std::size_t>(batchRows));
    for (std::size_t i = first; i < end; ++i) {
      const char* values[] = {ids[i].c_str(), rows[i].name.c_str(), rows[i].amount.c_str(),
                              rows[i].created.c_str()};
      if (!PQsendQueryPrepared(conn, "insert", 4, values, nullptr, nullptr, 0))
        return failed(conn, "insert");
    }
    // The sync flushes what is queued and ends the implicit transaction, so each batch commits on
    // its own.
    if (!PQpipelineSync(conn)) return failed(conn, "sync");
    // Each insert's result is followed by a null; the sync's result closes the batch.
    for (;;) {
      ResultPtr result(PQgetResult(conn));
      // Unlike in fetchAll, a null here only separates one statement's results from the next, so
      // leaving on it would abandon the rest of the batch.
      if (!result) continue;
      const ExecStatusType status = PQresultStatus(result.get());
      if (status == PGRES_PIPELINE_SYNC) break;
      if (status != PGRES_COMMAND_OK) return failed(conn, "insert");
      // PQcmdTuples gives the affected rows as text, "1" for each of these inserts.
      inserted += std::strtoll(PQcmdTuples(result.get()), nullptr, 10);
    }
  }
  // Leaving pipeline mode fails while results are unread; the loop above has taken every batch up
  // to its sync.
  if (!PQexitPipelineMode(conn)) return failed(conn, "leave pipeline mode");
  Sample sample = watch.stop(inserted);
  if (inserted != static_cast<std::int64_t>(rows.size()))
    return failed("inserted " + std::to_string(inserted) + " rows");
  return sample;
}

Result<Sample> PqClient::connectPingClose(int count, Security security) {
  const std::string& conninfo = security == Security::Plain ? endpoints_.plain : endpoints_.tls;
  // The line above would pick the TLS server for Encrypted, so that kind is refused here by name,
  // before anything connects.
  if (security == Security::Encrypted || conninfo.empty())
    return failed("no server for this kind of session");
  // Every connection gets a new backend process, so no single backend could stand for the server;
  // the postmaster is watched instead.
  Stopwatch watch(endpoints_.postmasterPid);
  for (int i = 0; i < count; ++i) {
    // Closing is timed too, since conn is destroyed at the end of each pass.
    Connection conn(PQconnectdb(conninfo.c_str()));
    if (PQstatus(conn.get()) != CONNECTION_OK) return failed(conn.get(), "connect");
    ResultPtr ping(PQexec(conn.get(), "SELECT 1"));
    VARN_TRY(expect(conn.get(), ping, PGRES_TUPLES_OK, "ping"));
  }
  return watch.stop(count);
}

std::vector<std::string> PqClient::catalogueQueries() {
  // What the probe asks its server, in PostgreSQL's catalogue: the last analysed table, case
  // sensitivity (the collation), the character set, the session limit and use, and the size of
  // the default tablespace and of the database.
  return {
      "SELECT schemaname, relname, last_analyze FROM pg_stat_user_tables "
      "WHERE last_analyze IS NOT NULL ORDER BY last_analyze DESC LIMIT 1",
      "SELECT datcollate FROM pg_database WHERE datname = current_database()",
      "SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = current_database()",
      "SELECT setting FROM pg_settings WHERE name = 'max_connections'",
      "SELECT count(1) FROM pg_stat_activity",
      "SELECT spcname, pg_tablespace_size(oid) / 1048576.0 FROM pg_tablespace "
      "WHERE spcname = 'pg_default'",
      "SELECT pg_database_size(current_database()) / 1048576.0",
  };
}

Result<Sample> PqClient::catalogueRuns(int count) {
  // Server time is taken once around all the runs and stored in the total at the end, because
  // addChildRun does not add it up.
  const Stopwatch server(endpoints_.postmasterPid);
  Sample total;
  for (int i = 0; i < count; ++i) {
    VARN_ASSIGN_OR_RETURN(ChildRun run, runChild(endpoints_.psqlArgv));
    // psql can exit with 0 and print nothing; that counts as a failure too, since the queries
    // should return rows.
    if (run.exitStatus != 0 || run.out.empty()) return failed("psql failed: " + run.out);
    addChildRun(total, run.sample);
  }
  total.serverCpuSeconds = server.stop(count).serverCpuSeconds;
  return total;
}

}  // namespace varn::bench
