// The statistics records, the reader's routes, sorting and paging, and the table renderer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/observe/secret_mask.h"
#include "driver/observe/stat/stat_reader.h"
#include "driver/observe/stat/stat_records.h"
#include "driver/observe/stat/stat_table.h"

namespace varn::driver::observe {
namespace {

// Nanoseconds in a millisecond. The records take times in nanoseconds and report milliseconds, and
// the 64-bit type keeps products such as 20 * 60 * 1000 * kMs from overflowing an int.
constexpr std::int64_t kMs = 1000000;

// A lower bound belongs to its own bucket, so 5 ms falls in bucket 1 and 10 ms in bucket 2.
// Negative times go to bucket 0, and twenty minutes land in bucket 7, the last of the eight a
// snapshot lists.
TEST(StatRecords, HistogramBuckets) {
  const std::vector<std::pair<std::int64_t, std::size_t>> times = {{0, 0},
                                                                   {kMs / 2, 0},
                                                                   {kMs, 1},
                                                                   {5 * kMs, 1},
                                                                   {10 * kMs, 2},
                                                                   {1500 * kMs, 4},
                                                                   {20 * 60 * 1000 * kMs, 7},
                                                                   {-kMs, 0}};
  for (const auto& [nanos, bucket] : times) EXPECT_EQ(millisBucket(nanos), bucket) << nanos;
  const std::vector<std::pair<std::int64_t, std::size_t>> rows = {
      {0, 0}, {1, 1}, {9, 1}, {10, 2}, {999, 3}, {1000, 4}, {10000, 5}, {1 << 30, 5}};
  for (const auto& [count, bucket] : rows) EXPECT_EQ(rowsBucket(count), bucket) << count;
}

TEST(StatRecords, AFullSqlMapKeepsItsTextsOrMakesRoomByMode) {
  // The second argument caps the number of texts, 0 meaning no cap. The third chooses what a new
  // text does at the cap: false refuses it with a null pointer, which callers must check, and true
  // drops a held text to make room.
  ConnectionStat latest("h:1", 2, false);
  ASSERT_NE(latest.sqlStat("a"), nullptr);
  ASSERT_NE(latest.sqlStat("b"), nullptr);
  EXPECT_EQ(latest.sqlStat("c"), nullptr);
  EXPECT_NE(latest.sqlStat("a"), nullptr);  // known texts still count
  EXPECT_EQ(latest.sqlStats().size(), 2u);

  ConnectionStat oldest("h:1", 2, true);
  oldest.sqlStat("a");
  oldest.sqlStat("b");
  ASSERT_NE(oldest.sqlStat("c"), nullptr);
  std::vector<std::string> texts;
  for (const auto& stat : oldest.sqlStats()) texts.push_back(stat->sql);
  EXPECT_EQ(texts.size(), 2u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "c"), texts.end());

  ConnectionStat unlimited("h:1", 0, false);
  for (int i = 0; i < 300; ++i) ASSERT_NE(unlimited.sqlStat(std::to_string(i)), nullptr);
}

// The keywords match in either case and across repeated spaces or a newline, which are kept as
// written. A quoted secret runs to its closing quote, doubled quotes inside it included; an
// unquoted one stops before a semicolon.
TEST(SecretMask, IdentifiedByClausesLoseTheirSecretWhateverItsForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"create user U identified by S3cret", "create user U identified by ******"},
      {"ALTER USER U IDENTIFIED  BY \"a b\"\"c\" DEFAULT TABLESPACE T",
       "ALTER USER U IDENTIFIED  BY ****** DEFAULT TABLESPACE T"},
      {"create user A Identified\nBy 'x''y';create user B identified by z;",
       "create user A Identified\nBy ******;create user B identified by ******;"},
      {"select 'identified' from dual", "select 'identified' from dual"},
      {"select 1", "select 1"},
  };
  for (const auto& [sql, masked] : cases) EXPECT_EQ(maskSecretsInSql(sql), masked) << sql;
}

TEST(StatRecords, TheRecordedTextHasItsPasswordsMasked) {
  ConnectionStat stat("h:1", 0, false);
  auto record = stat.sqlStat("alter user U identified by \"Hunter2\"");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->sql, "alter user U identified by ******");
  // Looking up the raw statement again must find the same record, or each execution of it would
  // start a record of its own.
  EXPECT_EQ(stat.sqlStat("alter user U identified by \"Hunter2\""), record);
}

TEST(StatRecords, SnapshotCarriesCountsInMillisecondsAndHistograms) {
  SqlStat stat("select 1", "h:1", "DS1");
  // ExecuteCount is these 2 successes plus the 1 error, 3. The two timed runs do not raise it;
  // they only add 3 + 12 = 15 ms to the total.
  stat.executeSuccessCount = 2;
  stat.addExecuteTime(3 * kMs, "[1]", false);
  stat.addExecuteTime(12 * kMs, "[2]", true);
  stat.recordError("Error -1: boom");
  const StatRow row = stat.getData();
  EXPECT_EQ(std::get<std::int64_t>(row.at("ExecuteCount")), 3);
  EXPECT_EQ(std::get<std::int64_t>(row.at("TotalTime")), 15);
  EXPECT_EQ(std::get<std::int64_t>(row.at("MaxTimespan")), 12);
  EXPECT_EQ(std::get<std::string>(row.at("LastSlowParameters")), "[2]");
  EXPECT_EQ(std::get<std::string>(row.at("LastErrorMessage")), "Error -1: boom");
  EXPECT_EQ(std::get<std::vector<std::int64_t>>(row.at("Histogram")),
            (std::vector<std::int64_t>{0, 1, 1, 0, 0, 0, 0, 0}));
  // One entry, in bucket 2: the 3 ms run, added with false, leaves nothing in bucket 1 here
  // although the plain histogram counts it.
  EXPECT_EQ(std::get<std::vector<std::int64_t>>(row.at("ExecuteAndResultHoldTimeHistogram")),
            (std::vector<std::int64_t>{0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(std::get<std::string>(row.at("ID")).starts_with("SQL"));
}

std::vector<StatRow> numbered(int count) {
  std::vector<StatRow> rows;
  for (int i = 1; i <= count; ++i) rows.push_back({{"n", std::int64_t{i}}});
  return rows;
}

TEST(StatReader, SortingIsStrictWhateverTheRowsHold) {
  // One row lacks the key and the others hold three different types. The comparison must still be
  // a strict weak ordering, since a standard sort has undefined behaviour without one. Ascending,
  // the missing key comes first, then 1 and 3, then the string and the list.
  std::vector<StatRow> rows = {{{"k", std::int64_t{3}}},
                               {{"k", std::string("x")}},
                               {},
                               {{"k", std::int64_t{1}}},
                               {{"k", std::vector<std::int64_t>{1}}}};
  sortRows(rows, "k", true);
  EXPECT_EQ(rows[0].count("k"), 0u);
  EXPECT_EQ(std::get<std::int64_t>(rows[1].at("k")), 1);
  EXPECT_EQ(std::get<std::int64_t>(rows[2].at("k")), 3);
  sortRows(rows, "k", false);
  EXPECT_EQ(rows.back().count("k"), 0u);
  EXPECT_EQ(std::get<std::int64_t>(rows[2].at("k")), 3);
}

TEST(StatReader, RoutesListSortAndPage) {
  StatStore store;
  auto a = store.connectionStat("a:1", 0, false);
  auto b = store.connectionStat("b:2", 0, false);
  auto idle = store.connectionStat("c:3", 0, false);
  a->connCount = 1;
  b->connCount = 2;
  for (int i = 0; i < 250; ++i) {
    // Odd numbers go to a and even ones to b, so the route has to merge both endpoints before it
    // sorts.
    auto stat = (i % 2 ? a : b)->sqlStat("select " + std::to_string(i));
    stat->executeSuccessCount = i;
  }
  a->sqlStat("never run");

  Properties params;
  params.set("field", "ExecuteCount");
  params.set("direction", "desc");
  params.set("pageNum", "3");
  params.set("pageSize", "100");
  // Descending, page 1 holds the counts 249 to 150, page 2 holds 149 to 50 and page 3 the last 49.
  // The route also writes the page totals and its last argument back into the parameters.
  auto rows = service(store, "sql", params, 3);
  // 249 texts ran (the one with 0 executions and the one never run are left out).
  ASSERT_EQ(rows.size(), 49u);
  EXPECT_EQ(std::get<std::int64_t>(rows.front().at("ExecuteCount")), 49);
  EXPECT_EQ(params.find("pageCount"), "3");
  EXPECT_EQ(params.find("totalRowCount"), "249");
  EXPECT_EQ(params.find("flushFreq"), "3");

  Properties far;
  far.set("pageNum", "-5");
  far.set("pageSize", "0");
  EXPECT_TRUE(service(store, "sql", far, 3).empty());
  EXPECT_EQ(far.find("pageNum"), "1");

  Properties none;
  EXPECT_EQ(service(store, "dataSource", none, 3).size(), 2u);  // the idle endpoint is left out
  Properties one;
  // Asked for by its id, the idle endpoint is returned after all.
  one.set("dataSourceId", idle->id);
  EXPECT_EQ(service(store, "dataSource", one, 3).size(), 1u);
  EXPECT_EQ(service(store, "dataSourceDetail", one, 3).size(), 11u);

  auto sql = a->sqlStat("select 1");
  Properties detail;
  detail.set("dataSourceId", a->id);
  detail.set("sqlId", sql->id);
  auto found = service(store, "sqlDetail", detail, 3);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(std::get<std::string>(found[0].at("SQL")), "select 1");
  EXPECT_TRUE(service(store, "nothing", detail, 3).empty());
}

TEST(StatTable, LongCellsContinueOnTheNextLineOfTheirRow) {
  // The first row is printed as the header, with a rule under it; the renderer adds no heading of
  // its own.
  const std::vector<StatRow> rows = {{{"a", std::string("a")}, {"b", std::string("b")}},
                                     {{"a", std::string(40, 'x')}, {"b", std::int64_t{7}}}};
  constexpr std::string_view kColumns[] = {"a", "b"};
  const auto chunks = renderTable(rows, kColumns);
  ASSERT_EQ(chunks.size(), 1u);
  // A cell is at most 32 bytes wide, so the 40 x's become 32, then 8 with 24 spaces. A rule has
  // one opening plus sign and, for each column, its width plus one: 1 + 33 + 2.
  const std::string rule = "+" + std::string(33, '+') + std::string(2, '+') + "\n";
  EXPECT_EQ(chunks[0], rule + "|a" + std::string(31, ' ') + "|b|\n" + rule + "|" +
                           std::string(32, 'x') + "|7|\n" + "|xxxxxxxx" + std::string(24, ' ') +
                           "| |\n" + rule);
}

TEST(StatTable, CellsLoseTabsAndLineBreaks) {
  EXPECT_EQ(cellText({{"s", std::string("a\tb\r\nc")}}, "s"), "abc");
  EXPECT_EQ(cellText({{"h", std::vector<std::int64_t>{1, 0, 2}}}, "h"), "[1 0 2]");
  EXPECT_EQ(cellText({}, "missing"), "");
}

TEST(StatTable, LargeReportsComeInChunksOfAHundredRows) {
  constexpr std::string_view kColumns[] = {"n"};
  const auto chunks = renderTable(numbered(250), kColumns);
  ASSERT_EQ(chunks.size(), 3u);
  // The hundred includes the header row, so the second chunk starts at 101. A width of 3 makes a
  // rule of 5 plus signs, and the later chunks do not open with one.
  EXPECT_TRUE(chunks[0].starts_with("+++++\n|1  |\n"));
  EXPECT_TRUE(chunks[1].starts_with("|101|\n"));
  EXPECT_TRUE(chunks[2].starts_with("|201|\n"));
}

TEST(StatTable, AnEmptyHighFrequencyReportIsItsHeaderBetweenRules) {
  StatStore store;
  auto stat = store.connectionStat("a:1", 0, false);
  stat->connCount = 1;
  stat->sqlStat("select 1")->executeSuccessCount = 4;
  // With 0 as the second argument no statement is kept, though one has run, but the header row is
  // still returned. With 10 the statement follows the header, numbered from 1.
  const auto none = highFreqSqlReport(store, 0, 3);
  ASSERT_EQ(none.size(), 1u);
  const auto chunks = renderTable(none, kSqlColumns);
  ASSERT_EQ(chunks.size(), 1u);
  // Rule, header, the header's continuation (one column name is 33 bytes), rule.
  EXPECT_EQ(std::count(chunks[0].begin(), chunks[0].end(), '\n'), 4);
  EXPECT_NE(chunks[0].find("|rowNum|DataSource|SQL|"), std::string::npos) << chunks[0];

  const auto one = highFreqSqlReport(store, 10, 3);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(std::get<std::int64_t>(one[1].at("rowNum")), 1);
}

}  // namespace
}  // namespace varn::driver::observe
