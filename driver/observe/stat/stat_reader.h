// StatReader: the statistics records as sorted, paged rows, by route ("dataSource",
// "dataSourceDetail", "sql", "sqlDetail"), and the three reports the flusher writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/config/properties.h"
#include "driver/observe/stat/stat_records.h"

namespace varn::driver::observe {

// The report columns. Plain constants: the exit handler still renders reports after the
// program's other statics are gone.
inline constexpr std::string_view kConnectionColumns[] = {"rowNum",          "Url",
                                                          "ActiveConnCount", "MaxActiveConnCount",
                                                          "ActiveStmtCount", "MaxActiveStmtCount",
                                                          "ExecuteCount",    "ErrorCount",
                                                          "CommitCount",     "RollbackCount"};
inline constexpr std::string_view kSqlColumns[] = {"rowNum",
                                                   "DataSource",
                                                   "SQL",
                                                   "ExecuteCount",
                                                   "TotalTime",
                                                   "MaxTimespan",
                                                   "InTransactionCount",
                                                   "ErrorCount",
                                                   "EffectedRowCount",
                                                   "FetchRowCount",
                                                   "RunningCount",
                                                   "ConcurrentMax",
                                                   "ExecuteHoldTimeHistogram",
                                                   "ExecuteAndResultHoldTimeHistogram",
                                                   "FetchRowCountHistogram",
                                                   "EffectedRowCountHistogram"};

// The rows of `route` over `store`. `params` holds "field", "direction", "pageNum", "pageSize",
// "dataSourceId" and "sqlId"; the listing routes set "flushFreq" in it, and "pageCount",
// "totalRowCount" and "pageNum" when it holds a "pageSize".
std::vector<StatRow> service(const StatStore& store, std::string_view route, Properties& params,
                             std::int32_t flushFreq);

// Sorts by `field` (rows without it first), ascending for "asc", descending otherwise.
void sortRows(std::vector<StatRow>& rows, std::string_view field, bool ascending);

// The three reports, each row numbered from 1 ("rowNum") behind a header row that maps every
// column to its own name.
std::vector<StatRow> connectionReport(const StatStore& store, std::int32_t flushFreq);
std::vector<StatRow> highFreqSqlReport(const StatStore& store, std::int32_t count,
                                       std::int32_t flushFreq);
std::vector<StatRow> slowSqlReport(const StatStore& store, std::int32_t count,
                                   std::int32_t flushFreq);

}  // namespace varn::driver::observe
