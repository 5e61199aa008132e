/*
 * Turns the live counters into snapshot rows, then filters, sorts, pages and numbers them. service
 * chooses by route which records to read and, for the two listing routes, ends in sortAndPage,
 * which also writes its paging results back into the caller's params. The reports fill params of
 * their own, go through service like any other caller, and get a header row from report. Nothing
 * is cached, so each call reads the counters afresh.
 */
#include "driver/observe/stat/stat_reader.h"

#include <algorithm>
#include <limits>
#include <span>

namespace varn::driver::observe {
namespace {

constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// Tells whether a text has run or is running now. Both keys must be in the row, as the lookup goes
// straight to the value; SqlStat::getData puts them there.
bool hasActivity(const StatRow& row) {
  auto count = [&](std::string_view key) {
    const auto* value = std::get_if<std::int64_t>(&row.find(key)->second);
    return value != nullptr ? *value : 0;
  };
  return count("ExecuteCount") > 0 || count("RunningCount") > 0;
}

// Page `pageNum` of `pageSize` rows (a size below 1 gives none). Notes the paging in `params`
// when it asked for a page size.
void page(std::vector<StatRow>& rows, Properties& params) {
  const std::int32_t size =
      params.getInt("pageSize", kMaxInt, std::numeric_limits<int>::min(), kMaxInt);
  std::int64_t pageNum = params.getInt("pageNum", 1, std::numeric_limits<int>::min(), kMaxInt);
  const auto total = static_cast<std::int64_t>(rows.size());
  // Rounds up, with one page even for no rows: 25 rows in pages of 10 give (25 + 9) / 10 = 3. A
  // pageNum of 7 is then clamped to 3 and takes the rows from 20 up to 25. The arithmetic is
  // 64-bit because size can be as large as kMaxInt.
  const std::int64_t pageCount =
      size > 0 ? std::max<std::int64_t>(1, (total + size - 1) / size) : 1;
  pageNum = std::clamp<std::int64_t>(pageNum, 1, pageCount);
  if (params.contains("pageSize")) {
    params.set("pageCount", std::to_string(pageCount));
    params.set("totalRowCount", std::to_string(total));
    params.set("pageNum", std::to_string(pageNum));
  }
  if (size <= 0) {
    rows.clear();
    return;
  }
  const std::int64_t from = std::min(total, (pageNum - 1) * size);
  const std::int64_t to = std::min(total, pageNum * size);
  // The tail goes first: erasing the front would shift the positions that the other bound counts
  // from.
  rows.erase(rows.begin() + to, rows.end());
  rows.erase(rows.begin(), rows.begin() + from);
}

void sortAndPage(std::vector<StatRow>& rows, Properties& params, std::int32_t flushFreq) {
  // Sorting comes before paging, so that a page is cut from the whole ordered list.
  sortRows(rows, params.getString("field", "DataSourceId"),
           params.getString("direction", "asc") == "asc");
  page(rows, params);
  params.set("flushFreq", std::to_string(flushFreq));
}

// Gives one name and value row per figure, where ConnectionStat::getData gives a single row with a
// key per figure.
std::vector<StatRow> dataSourceDetail(const ConnectionStat& stat) {
  const std::pair<const char*, std::int64_t> items[] = {
      {"总会话数", stat.connCount.load()},
      {"活动会话数", stat.activeConnCount.load()},
      {"活动会话数峰值", stat.maxActiveConnCount.load()},
      {"总句柄数", stat.stmtCount.load()},
      {"活动句柄数", stat.activeStmtCount.load()},
      {"活动句柄数峰值", stat.maxActiveStmtCount.load()},
      {"执行次数", stat.executeCount.load()},
      {"执行出错次数", stat.errorCount.load()},
      {"提交次数", stat.commitCount.load()},
      {"回滚次数", stat.rollbackCount.load()},
  };
  std::vector<StatRow> rows;
  rows.push_back({{"name", std::string("数据源")}, {"value", stat.url}});
  for (const auto& [name, value] : items)
    rows.push_back({{"name", std::string(name)}, {"value", value}});
  return rows;
}

// Scans the records, because the store is keyed by url and not by id. Null when no record has the
// id.
std::shared_ptr<ConnectionStat> byId(const StatStore& store, std::string_view id) {
  for (auto& stat : store.connectionStats()) {
    if (stat->id == id) return stat;
  }
  return nullptr;
}

std::vector<StatRow> report(std::vector<StatRow> rows, std::span<const std::string_view> columns) {
  // Numbered before the header goes in, so the first data row gets 1. With no rows the result is
  // the header alone.
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i]["rowNum"] = static_cast<std::int64_t>(i + 1);
  StatRow header;
  for (std::string_view column : columns) header[std::string(column)] = std::string(column);
  rows.insert(rows.begin(), std::move(header));
  return rows;
}

// Takes the top count rows: descending by field, first page, count as the page size. A count below
// 1 leaves just the header.
std::vector<StatRow> sqlReport(const StatStore& store, std::string_view field, std::int32_t count,
                               std::int32_t flushFreq) {
  Properties params;
  params.set("field", std::string(field));
  params.set("direction", "desc");
  params.set("pageNum", "1");
  params.set("pageSize", std::to_string(count));
  return report(service(store, "sql", params, flushFreq), kSqlColumns);
}

}  // namespace

void sortRows(std::vector<StatRow>& rows, std::string_view field, bool ascending) {
  // Rows without the field first, then by kind, then by value: a strict order whatever the rows
  // hold, so sorting never goes out of bounds on mixed values.
  auto less = [field](const StatRow& a, const StatRow& b) {
    const auto x = a.find(field);
    const auto y = b.find(field);
    if (x == a.end() || y == b.end()) return x == a.end() && y != b.end();
    if (x->second.index() != y->second.index()) return x->second.index() < y->second.index();
    return x->second < y->second;
  };
  if (ascending) {
    std::stable_sort(rows.begin(), rows.end(), less);
  } else {
    // Swaps the arguments instead of negating the result, which would put equal rows before each
    // other and break the strict order. Rows without the field therefore come last here, and ties
    // keep their order.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const StatRow& a, const StatRow& b) { return less(b, a); });
  }
}

std::vector<StatRow> service(const StatStore& store, std::string_view route, Properties& params,
                             std::int32_t flushFreq) {
  const std::string dataSourceId = params.getString("dataSourceId", "");
  // Each detail route is tested before its shorter listing route, since "sqlDetail" also starts
  // with "sql" and would otherwise be listed.
  if (route.starts_with("sqlDetail")) {
    const std::string sqlId = params.getString("sqlId", "");
    if (dataSourceId.empty() || sqlId.empty()) return {};
    auto stat = byId(store, dataSourceId);
    auto sql = stat ? stat->findSql(sqlId) : nullptr;
    if (!sql) return {};
    return {sql->getData()};
  }
  if (route.starts_with("sql")) {
    std::vector<StatRow> rows;
    for (const auto& stat : store.connectionStats()) {
      for (const auto& sql : stat->sqlStats()) {
        StatRow row = sql->getData();
        if (hasActivity(row)) rows.push_back(std::move(row));
      }
    }
    sortAndPage(rows, params, flushFreq);
    return rows;
  }
  if (route.starts_with("dataSourceDetail")) {
    auto stat = byId(store, dataSourceId);
    return stat ? dataSourceDetail(*stat) : std::vector<StatRow>{};
  }
  if (route.starts_with("dataSource")) {
    std::vector<StatRow> rows;
    for (const auto& stat : store.connectionStats()) {
      // A given id selects its record even when no connection was counted; without an id, records
      // with a connCount of 0 are left out.
      if (!dataSourceId.empty() ? stat->id == dataSourceId : stat->connCount.load() > 0) {
        rows.push_back(stat->getData());
      }
    }
    sortAndPage(rows, params, flushFreq);
    return rows;
  }
  return {};
}

std::vector<StatRow> connectionReport(const StatStore& store, std::int32_t flushFreq) {
  Properties params;
  return report(service(store, "dataSource", params, flushFreq), kConnectionColumns);
}

std::vector<StatRow> highFreqSqlReport(const StatStore& store, std::int32_t count,
                                       std::int32_t flushFreq) {
  return sqlReport(store, "ExecuteCount", count, flushFreq);
}

std::vector<StatRow> slowSqlReport(const StatStore& store, std::int32_t count,
                                   std::int32_t flushFreq) {
  return sqlReport(store, "MaxTimespan", count, flushFreq);
}

}  // namespace varn::driver::observe
