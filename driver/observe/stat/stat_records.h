// The statistics records: one ConnectionStat per server endpoint and, within it, one SqlStat per
// distinct SQL text, in the process-wide StatStore. Counters are atomic so the hooks never lock on
// the hot path; the maps are guarded by readers-writer locks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace varn::driver::observe {

// A value in a record's snapshot: a count, a text or a histogram.
using StatValue = std::variant<std::int64_t, std::string, std::vector<std::int64_t>>;
using StatRow = std::map<std::string, StatValue, std::less<>>;

// "<local time text><counter>": the counter is process-wide and starts at 1.
std::string generateId();
// The local time the way the statistics files print it:
// "2006-01-02 15:04:05.999999999 -0700 MST m=+0.123456789".
std::string timeText();
std::int64_t unixNanosNow();

// Whole milliseconds into 8 buckets (<=0, 1-9, 10-99, ..., >=1000000); rows into 6 (<=0, 1-9,
// ..., >=10000).
std::size_t millisBucket(std::int64_t nanos);
std::size_t rowsBucket(std::int64_t rows);

struct SqlStat {
  SqlStat(std::string sql, std::string dataSource, std::string dataSourceId);

  const std::string sql;
  const std::string id;
  const std::string dataSource;
  const std::string dataSourceId;

  std::atomic<std::int64_t> executeLastStartTime{0};
  std::atomic<std::int64_t> executeBatchSizeTotal{0};
  std::atomic<std::int64_t> executeBatchSizeMax{0};
  std::atomic<std::int64_t> executeSuccessCount{0};
  std::atomic<std::int64_t> executeSpanNanoTotal{0};
  std::atomic<std::int64_t> executeSpanNanoMax{0};
  std::atomic<std::int64_t> runningCount{0};
  std::atomic<std::int64_t> concurrentMax{0};
  std::atomic<std::int64_t> resultSetHoldTimeNano{0};
  std::atomic<std::int64_t> executeAndResultSetHoldTime{0};
  std::atomic<std::int64_t> executeNanoSpanMaxOccurTime{0};
  std::atomic<std::int64_t> executeErrorCount{0};
  std::atomic<std::int64_t> executeErrorLastTime{0};
  std::atomic<std::int64_t> updateCount{0};
  std::atomic<std::int64_t> updateCountMax{0};
  std::atomic<std::int64_t> fetchRowCount{0};
  std::atomic<std::int64_t> fetchRowCountMax{0};
  std::atomic<std::int64_t> inTransactionCount{0};
  std::atomic<std::int64_t> clobOpenCount{0};
  std::atomic<std::int64_t> blobOpenCount{0};
  std::atomic<std::int64_t> readStringLength{0};
  std::atomic<std::int64_t> readBytesLength{0};
  std::atomic<std::int64_t> inputStreamOpenCount{0};
  std::atomic<std::int64_t> readerOpenCount{0};
  std::array<std::atomic<std::int64_t>, 8> histogram{};
  std::array<std::atomic<std::int64_t>, 8> executeAndResultHoldTimeHistogram{};
  std::array<std::atomic<std::int64_t>, 6> fetchRowCountHistogram{};
  std::array<std::atomic<std::int64_t>, 6> updateCountHistogram{};

  // An execution of `nanos` with parameters text `params`: totals, maximum, histogram.
  void addExecuteTime(std::int64_t nanos, const std::string& params, bool combined);
  void recordError(const std::string& message);
  void addUpdateCount(std::int64_t rows);
  void addFetchRowCount(std::int64_t rows);
  void addBatchSize(std::int64_t rows);

  StatRow getData() const;

 private:
  mutable std::mutex textMu_;  // the texts below
  std::string lastSlowParameters_;
  std::string executeErrorLast_;
};

struct ConnectionStat {
  // `maxSqlSize` 0 means no limit; `removeOldest` makes room for a new text when full.
  ConnectionStat(std::string url, std::int32_t maxSqlSize, bool removeOldest);

  const std::string id;
  const std::string url;
  std::atomic<std::int64_t> connCount{0};
  std::atomic<std::int64_t> activeConnCount{0};
  std::atomic<std::int64_t> maxActiveConnCount{0};
  std::atomic<std::int64_t> executeCount{0};
  std::atomic<std::int64_t> errorCount{0};
  std::atomic<std::int64_t> stmtCount{0};
  std::atomic<std::int64_t> activeStmtCount{0};
  std::atomic<std::int64_t> maxActiveStmtCount{0};
  std::atomic<std::int64_t> commitCount{0};
  std::atomic<std::int64_t> rollbackCount{0};
  std::atomic<std::int64_t> clobOpenCount{0};
  std::atomic<std::int64_t> blobOpenCount{0};
  // Read/write separation: standbys given up, won back, and tries at it that failed.
  std::atomic<std::int64_t> standbyLostCount{0};
  std::atomic<std::int64_t> standbyRecoverCount{0};
  std::atomic<std::int64_t> standbyRecoverErrorCount{0};

  // The record of `text`, made when missing; null when the map is full and keeps its texts. The
  // record holds the text with its secrets masked (maskSecretsInSql).
  std::shared_ptr<SqlStat> sqlStat(const std::string& text);
  std::shared_ptr<SqlStat> findSql(std::string_view id) const;
  std::vector<std::shared_ptr<SqlStat>> sqlStats() const;

  StatRow getData() const;

 private:
  const std::int32_t maxSqlSize_;
  const bool removeOldest_;
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<SqlStat>> sqlStatMap_;
};

// Raises `target` to `value` when lower.
void raiseMax(std::atomic<std::int64_t>& target, std::int64_t value);

// GoStat: every endpoint's record, for the life of the process.
class StatStore {
 public:
  // Made on first use, never destroyed: the exit flush and late hooks still find it.
  static StatStore& instance();

  std::shared_ptr<ConnectionStat> connectionStat(const std::string& url, std::int32_t maxSqlSize,
                                                 bool removeOldest);
  std::vector<std::shared_ptr<ConnectionStat>> connectionStats() const;
  bool empty() const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<ConnectionStat>> connStatMap_;
};

}  // namespace varn::driver::observe
