/*
 * Collects per-statement and per-endpoint counters and turns them into name-to-value rows. A
 * caller goes from StatStore to a ConnectionStat by URL, then to a SqlStat by masked SQL text, and
 * raises its atomics; getData later copies them into a StatRow. Lookups that may insert try a
 * shared lock first and take the exclusive one only when the entry is missing. Counters are loaded
 * one by one, so a row taken while statements run does not show a single moment. Records are
 * handed out as shared_ptr, so one dropped from its map stays usable by whoever still holds it.
 */
#include "driver/observe/stat/stat_records.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "driver/observe/secret_mask.h"

namespace varn::driver::observe {
namespace {

constexpr std::int64_t kNanosPerMilli = 1000000;

// Counts how many of the bounds 1, 10, 100, ... the value reaches, stopping at the last bucket,
// which takes everything above. With 8 buckets, 250 passes 1, 10 and 100 and lands in bucket 3;
// zero and negative values stay in 0. The result is below `buckets`, so callers index their arrays
// without a check.
std::size_t bucketOf(std::int64_t value, std::size_t buckets) {
  std::size_t bucket = 0;
  for (std::int64_t bound = 1; bucket + 1 < buckets && value >= bound; bound *= 10) ++bucket;
  return bucket;
}

// Atomics cannot be copied as a block, so each bucket is loaded on its own.
template <std::size_t N>
std::vector<std::int64_t> copyOf(const std::array<std::atomic<std::int64_t>, N>& counts) {
  std::vector<std::int64_t> out;
  out.reserve(N);
  for (const auto& count : counts) out.push_back(count.load());
  return out;
}

// Truncates: 1999999 ns shows as 1. The sum itself stays in nanoseconds, so many runs under a
// millisecond still add up.
std::int64_t millis(const std::atomic<std::int64_t>& nanos) {
  return nanos.load() / kNanosPerMilli;
}

}  // namespace

std::int64_t unixNanosNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string timeText() {
  // Set by the first call, so the "m=+" figure counts from then. The steady clock keeps it
  // unaffected by changes of the wall clock.
  static const auto processStart = std::chrono::steady_clock::now();
  const auto now = std::chrono::system_clock::now();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The second modulo keeps the fraction in 0 to 999999999 for times before 1970 too: -1 ns gives
  // 999999999. Padding has to precede the trimming below: 5000000 ns becomes "005000000", then
  // "005".
  std::string fraction =
      fmt::format("{:09}", ((nanos.count() % 1000000000) + 1000000000) % 1000000000);
  // With all zeros the search returns npos, and npos + 1 wraps to 0, so the whole fraction goes
  // and the point is left out as well.
  fraction.erase(fraction.find_last_not_of('0') + 1);
  const long offset = tm.tm_gmtoff;
  // Split as an absolute value so that the sign is printed once: -12600 seconds is 210 minutes and
  // prints as "-0330".
  const long offsetMinutes = (offset < 0 ? -offset : offset) / 60;
  const double monotonic =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}{}{} {}{:02}{:02} {} m=+{:.9f}",
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     fraction.empty() ? "" : ".", fraction, offset < 0 ? '-' : '+',
                     offsetMinutes / 60, offsetMinutes % 60, tm.tm_zone ? tm.tm_zone : "",
                     monotonic);
}

// The counter keeps ids distinct when two calls get the same time text. That text ends in exactly
// nine decimals, so the counter's digits cannot be confused with it.
std::string generateId() {
  static std::atomic<std::int64_t> counter{0};
  return timeText() + std::to_string(++counter);
}

std::size_t millisBucket(std::int64_t nanos) {
  return bucketOf(nanos / kNanosPerMilli, 8);
}

std::size_t rowsBucket(std::int64_t rows) {
  return bucketOf(rows, 6);
}

// A failed exchange reloads `current`, so the loop compares with the newest value and ends once
// another thread has stored one at least as high. The target is never lowered here.
void raiseMax(std::atomic<std::int64_t>& target, std::int64_t value) {
  std::int64_t current = target.load();
  while (current < value && !target.compare_exchange_weak(current, value)) {
  }
}

SqlStat::SqlStat(std::string sql, std::string dataSource, std::string dataSourceId)
    : sql(std::move(sql)),
      id("SQL" + generateId()),
      dataSource(std::move(dataSource)),
      dataSourceId(std::move(dataSourceId)) {}

// `combined` decides whether the same time is also counted in executeAndResultHoldTimeHistogram;
// the plain histogram gets it in both cases.
void SqlStat::addExecuteTime(std::int64_t nanos, const std::string& params, bool combined) {
  executeSpanNanoTotal += nanos;
  std::int64_t max = executeSpanNanoMax.load();
  bool raised = false;
  // raiseMax would not tell whether this call won. Only a call that lifts the maximum stores the
  // time and parameters, so the others skip the mutex; an equal time does not count.
  while (max < nanos && !(raised = executeSpanNanoMax.compare_exchange_weak(max, nanos))) {
  }
  if (raised) {
    executeNanoSpanMaxOccurTime = unixNanosNow();
    std::lock_guard lock(textMu_);
    lastSlowParameters_ = params;
  }
  ++histogram[millisBucket(nanos)];
  if (combined) ++executeAndResultHoldTimeHistogram[millisBucket(nanos)];
}

// Leaves executeSuccessCount alone. getData adds the two counts into ExecuteCount, so an execution
// counted as both would show twice.
void SqlStat::recordError(const std::string& message) {
  ++executeErrorCount;
  executeErrorLastTime = unixNanosNow();
  std::lock_guard lock(textMu_);
  executeErrorLast_ = message;
}

void SqlStat::addUpdateCount(std::int64_t rows) {
  // A negative count is taken as zero, so the total cannot shrink. Such a statement still enters
  // the histogram, in bucket 0; one with 12 rows goes to bucket 2.
  if (rows < 0) rows = 0;
  if (rows > 0) updateCount += rows;
  raiseMax(updateCountMax, rows);
  ++updateCountHistogram[rowsBucket(rows)];
}

void SqlStat::addFetchRowCount(std::int64_t rows) {
  fetchRowCount += rows;
  raiseMax(fetchRowCountMax, rows);
  ++fetchRowCountHistogram[rowsBucket(rows)];
}

void SqlStat::addBatchSize(std::int64_t rows) {
  executeBatchSizeTotal += rows;
  raiseMax(executeBatchSizeMax, rows);
}

StatRow SqlStat::getData() const {
  StatRow row;
  row["ID"] = id;
  row["DataSource"] = dataSource;
  row["DataSourceId"] = dataSourceId;
  row["SQL"] = sql;
  row["ExecuteCount"] = executeSuccessCount.load() + executeErrorCount.load();
  row["ErrorCount"] = executeErrorCount.load();
  row["TotalTime"] = millis(executeSpanNanoTotal);
  row["LastTime"] = executeLastStartTime.load();
  row["MaxTimespan"] = millis(executeSpanNanoMax);
  row["EffectedRowCount"] = updateCount.load();
  row["FetchRowCount"] = fetchRowCount.load();
  row["MaxTimespanOccurTime"] = executeNanoSpanMaxOccurTime.load();
  row["BatchSizeMax"] = executeBatchSizeMax.load();
  row["BatchSizeTotal"] = executeBatchSizeTotal.load();
  row["ConcurrentMax"] = concurrentMax.load();
  row["RunningCount"] = runningCount.load();
  row["Url"] = std::string();
  row["InTransactionCount"] = inTransactionCount.load();
  // The same buckets appear under two names; a change to one column has to consider the other.
  row["Histogram"] = copyOf(histogram);
  row["ExecuteHoldTimeHistogram"] = copyOf(histogram);
  row["ResultSetHoldTime"] = millis(resultSetHoldTimeNano);
  row["ExecuteAndResultSetHoldTime"] = millis(executeAndResultSetHoldTime);
  row["FetchRowCountHistogram"] = copyOf(fetchRowCountHistogram);
  row["EffectedRowCountHistogram"] = copyOf(updateCountHistogram);
  row["ExecuteAndResultHoldTimeHistogram"] = copyOf(executeAndResultHoldTimeHistogram);
  row["EffectedRowCountMax"] = updateCountMax.load();
  row["FetchRowCountMax"] = fetchRowCountMax.load();
  row["ClobOpenCount"] = clobOpenCount.load();
  row["BlobOpenCount"] = blobOpenCount.load();
  row["ReadStringLength"] = readStringLength.load();
  row["ReadBytesLength"] = readBytesLength.load();
  row["InputStreamOpenCount"] = inputStreamOpenCount.load();
  row["ReaderOpenCount"] = readerOpenCount.load();
  row["HASH"] = std::int64_t{0};
  // Taken only now: the values above are constants or atomics, while the two texts below may be
  // rewritten by addExecuteTime and recordError.
  std::lock_guard lock(textMu_);
  row["LastSlowParameters"] = lastSlowParameters_;
  row["LastError"] = executeErrorLast_;
  row["LastErrorMessage"] = executeErrorLast_;
  row["LastErrorClass"] = std::string();
  row["LastErrorStackTrace"] = std::string();
  // An empty message reads as no error. LastErrorTime is then a text and otherwise a number, so a
  // reader of the row has to accept both kinds.
  if (executeErrorLast_.empty()) {
    row["LastErrorTime"] = std::string();
  } else {
    row["LastErrorClass"] = std::string("varn::Error");
    row["LastErrorTime"] = executeErrorLastTime.load();
  }
  return row;
}

ConnectionStat::ConnectionStat(std::string url, std::int32_t maxSqlSize, bool removeOldest)
    : id("DS" + generateId()),
      url(std::move(url)),
      maxSqlSize_(maxSqlSize),
      removeOldest_(removeOldest) {
  sqlStatMap_.reserve(200);
}

// The masked text is also the key: statements that differ only in the secret share one record.
std::shared_ptr<SqlStat> ConnectionStat::sqlStat(const std::string& text) {
  // The records are written to files and shown by the reader: a password must not reach them.
  const std::string sql = maskSecretsInSql(text);
  {
    std::shared_lock lock(mu_);
    if (auto found = sqlStatMap_.find(sql); found != sqlStatMap_.end()) return found->second;
  }
  std::unique_lock lock(mu_);
  // Looks again because another thread may have inserted the text between the two locks. Otherwise
  // emplace would keep that thread's record, and the one returned here would collect counts nobody
  // reads.
  if (auto found = sqlStatMap_.find(sql); found != sqlStatMap_.end()) return found->second;
  // A limit of zero or less is no limit. With a limit of 2 and two texts held, a third either gets
  // null or replaces one of them.
  if (maxSqlSize_ > 0 && sqlStatMap_.size() >= static_cast<std::size_t>(maxSqlSize_)) {
    if (!removeOldest_) return nullptr;
    // The map keeps no order: any one record makes room.
    sqlStatMap_.erase(sqlStatMap_.begin());
  }
  // The record carries this endpoint's URL and id, which its row shows as DataSource and
  // DataSourceId.
  auto made = std::make_shared<SqlStat>(sql, url, id);
  sqlStatMap_.emplace(sql, made);
  return made;
}

// The map is keyed by text, so an id is found by walking all records under the shared lock; null
// when there is no match.
std::shared_ptr<SqlStat> ConnectionStat::findSql(std::string_view sqlId) const {
  std::shared_lock lock(mu_);
  for (const auto& [text, stat] : sqlStatMap_) {
    if (stat->id == sqlId) return stat;
  }
  return nullptr;
}

// Copies the pointers so that the caller can walk the records without holding the lock. Their
// order is unspecified.
std::vector<std::shared_ptr<SqlStat>> ConnectionStat::sqlStats() const {
  std::shared_lock lock(mu_);
  std::vector<std::shared_ptr<SqlStat>> all;
  all.reserve(sqlStatMap_.size());
  for (const auto& [text, stat] : sqlStatMap_) all.push_back(stat);
  return all;
}

StatRow ConnectionStat::getData() const {
  return {{"ID", id},
          {"Url", url},
          {"ConnCount", connCount.load()},
          {"ActiveConnCount", activeConnCount.load()},
          {"MaxActiveConnCount", maxActiveConnCount.load()},
          {"StmtCount", stmtCount.load()},
          {"ActiveStmtCount", activeStmtCount.load()},
          {"MaxActiveStmtCount", maxActiveStmtCount.load()},
          {"ExecuteCount", executeCount.load()},
          {"ErrorCount", errorCount.load()},
          {"CommitCount", commitCount.load()},
          {"RollbackCount", rollbackCount.load()},
          {"ClobOpenCount", clobOpenCount.load()},
          {"BlobOpenCount", blobOpenCount.load()},
          {"StandbyLostCount", standbyLostCount.load()},
          {"StandbyRecoverCount", standbyRecoverCount.load()},
          {"StandbyRecoverErrorCount", standbyRecoverErrorCount.load()},
          {"Properties", std::string()}};
}

StatStore& StatStore::instance() {
  static StatStore* const store = new StatStore;
  return *store;
}

// The limit and the eviction choice count only for the call that creates the record; later calls
// for the same URL get it with its first settings.
std::shared_ptr<ConnectionStat> StatStore::connectionStat(const std::string& url,
                                                          std::int32_t maxSqlSize,
                                                          bool removeOldest) {
  {
    std::shared_lock lock(mu_);
    if (auto found = connStatMap_.find(url); found != connStatMap_.end()) return found->second;
  }
  std::unique_lock lock(mu_);
  // try_emplace looks again and inserts in one step; the new slot is filled under the same
  // exclusive lock.
  auto [at, made] = connStatMap_.try_emplace(url);
  if (made) at->second = std::make_shared<ConnectionStat>(url, maxSqlSize, removeOldest);
  return at->second;
}

std::vector<std::shared_ptr<ConnectionStat>> StatStore::connectionStats() const {
  std::shared_lock lock(mu_);
  std::vector<std::shared_ptr<ConnectionStat>> all;
  all.reserve(connStatMap_.size());
  for (const auto& [url, stat] : connStatMap_) all.push_back(stat);
  return all;
}

bool StatStore::empty() const {
  std::shared_lock lock(mu_);
  return connStatMap_.empty();
}

}  // namespace varn::driver::observe
