// Cursor expressions in varnlite: where the rewrite places cursor columns, what it refuses, the
// rewritten text run by SQLite, and packed rows that are not what the aggregate makes.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/engine/cursor_expressions.h"

namespace varn::server {
namespace {

// Each case gives the expected position, the end it is counted from and the names of the cursor's
// own columns. An alias wins as a name, then the last part of a dotted column, then the expression
// as written: "x as n, t.y, x + 1" gives n, y and "x + 1". A quoted name loses its outer quotes,
// and a doubled quote inside becomes one.
TEST(VarnliteCursorExpressions, PlacesEachCursorColumnAndNamesItsRows) {
  struct Case {
    const char* sql;
    std::size_t index;
    // A star before the cursor stands for an unknown number of columns, so the position is counted
    // from the end instead: in "*, cursor(...), b" the last column b is 0 and the cursor is 1.
    bool fromEnd;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"select a, cursor(select x as n, t.y, x + 1 from t where t.k = a order by x) c from o",
       1,
       false,
       {"n", "y", "x + 1"}},
      {"SELECT DISTINCT CURSOR(SELECT \"Q\"\"x\" FROM t) FROM o", 0, false, {"Q\"x"}},
      {"select *, cursor(select 1 as one), b from o", 1, true, {"one"}},
  };
  for (const Case& c : cases) {
    auto rewrite = rewriteCursorExpressions(c.sql);
    ASSERT_TRUE(rewrite.ok()) << c.sql << ": " << rewrite.error().message();
    ASSERT_TRUE(rewrite->has_value()) << c.sql;
    // Two layers are opened here: the outer result says whether the text was accepted, the inner
    // optional whether there was anything to rewrite.
    const CursorRewrite& r = **rewrite;
    ASSERT_EQ(r.columns.size(), 1U) << c.sql;
    EXPECT_EQ(r.columns[0].index, c.index) << c.sql;
    EXPECT_EQ(r.columns[0].fromEnd, c.fromEnd) << c.sql;
    EXPECT_EQ(r.columns[0].names, c.names) << c.sql;
  }
  // Cursor expressions elsewhere, and texts without one, are left to SQLite.
  for (const char* sql : {"select 1", "select 'cursor(select 1)' from o",
                          "insert into t values (1)", "select a from o where cursor(select 1)"}) {
    // Success with an empty optional is the answer for "nothing to do", which callers must keep
    // apart from the errors in RefusesWhatItCannotServe.
    auto rewrite = rewriteCursorExpressions(sql);
    ASSERT_TRUE(rewrite.ok()) << sql;
    EXPECT_FALSE(rewrite->has_value()) << sql;
  }
}

TEST(VarnliteCursorExpressions, RefusesWhatItCannotServe) {
  // The rewrite is given only the text, so a star inside the cursor yields no column names. Stars
  // on both sides of a cursor leave no end to count its position from. The other texts nest a
  // cursor, lack a select, or never close the parenthesis.
  for (const char* sql : {
           "select cursor(select * from t) from o",
           "select cursor(select t.* from t) from o",
           "select cursor(select cursor(select 1 as a) as b) as c",
           "select cursor(values (1)) as c",
           "select cursor() as c",
           "select *, cursor(select 1 as a), * from o",
           "select cursor(select 1 as a",
       }) {
    auto rewrite = rewriteCursorExpressions(sql);
    EXPECT_FALSE(rewrite.ok()) << sql;
  }
}

TEST(VarnliteCursorExpressions, SqliteRunsTheRewrittenQuery) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  // Declared before the statement's owner, so the statement is finalized first; sqlite3_close
  // refuses a connection that still has open statements.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  // Must come before the prepare below, because SQLite resolves function names while preparing.
  ASSERT_TRUE(installCursorRows(db.get()).ok());
  // The columns have no declared types, so each value of v keeps its own storage class. Order 1
  // matches no row of t and order 2 matches five.
  ASSERT_EQ(sqlite3_exec(db.get(),
                         "create table o(id); insert into o values (1), (2);"
                         "create table t(k, v); insert into t values (2, 'b'), (2, x'00ff'), "
                         "(2, null), (2, 7), (2, 1.25);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto rewrite = rewriteCursorExpressions(
      "select id, cursor(select v, k from t where t.k = o.id order by rowid) from o order by id");
  ASSERT_TRUE(rewrite.ok() && rewrite->has_value());
  sqlite3_stmt* raw_stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), (*rewrite)->sql.c_str(), -1, &raw_stmt, nullptr),
            SQLITE_OK)
      << (*rewrite)->sql;
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw_stmt, &sqlite3_finalize);
  // Named as written.
  EXPECT_STREQ(sqlite3_column_name(stmt.get(), 1),
               "cursor(select v, k from t where t.k = o.id order by rowid)");
  std::vector<std::size_t> rowCounts;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt.get(), 1));
    ASSERT_EQ(sqlite3_column_type(stmt.get(), 1), SQLITE_BLOB);
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 1));
    // The names come from the rewrite and not from the packed bytes, so both must stem from the
    // same query.
    auto nested = unpackCursorRows({data, size}, (*rewrite)->columns[0].names);
    ASSERT_TRUE(nested.ok()) << nested.error().message();
    rowCounts.push_back(nested->rows.size());
    ASSERT_EQ(nested->columns.size(), 2U);
    if (nested->rows.empty()) continue;
    // Texts, bytes, numbers and NULL in one column: it goes as text.
    EXPECT_EQ(nested->columns[0].type.typeName, "VARCHAR");
    EXPECT_EQ(nested->columns[1].type.typeName, "BIGINT");
    EXPECT_EQ(nested->rows[0][0], Cell(std::string("b")));
    // Row 2 is the null of the insert, in rowid order. Turning the column into text leaves NULL as
    // NULL.
    EXPECT_EQ(nested->rows[2][0], Cell());
  }
  // Also proves that the loop ran: an order without matches still gives a row, holding an empty
  // set.
  EXPECT_EQ(rowCounts, (std::vector<std::size_t>{0, 5}));
}

TEST(VarnliteCursorExpressions, MalformedPackedRowsAreErrors) {
  const std::vector<std::string> two = {"A", "B"};
  using B = std::vector<std::uint8_t>;
  const std::vector<std::pair<const char*, B>> cases = {
      {"count cut short", {2}},
      {"count of another query", {3, 0, 0, 0, 0}},
      {"value cut short", {2, 0, 1, 1, 2}},
      {"unknown tag", {2, 0, 0, 9}},
      {"length past the end", {2, 0, 0, 3, 0xff, 0xff, 0xff, 0x7f, 'a'}},
      {"row cut between columns", {2, 0, 0}},
  };
  for (const auto& [name, bytes] : cases) {
    // The bytes are checked against the two expected names, so a count of 3 is refused even where
    // the rest could be read.
    auto nested = unpackCursorRows(bytes, two);
    EXPECT_FALSE(nested.ok()) << name;
  }
  // Numbers of both kinds make a DOUBLE column; a NULL-only one is VARCHAR.
  B packed = {2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  // The eight bytes of the double 0.5, lowest byte first.
  const B half = {0, 0, 0, 0, 0, 0, 0xe0, 0x3f};
  packed.insert(packed.end(), half.begin(), half.end());
  packed.push_back(0);
  auto nested = unpackCursorRows(packed, two);
  ASSERT_TRUE(nested.ok()) << nested.error().message();
  // The first row is 1 and NULL, the second 0.5 and NULL. The integer 1 is widened to 1.0 so that
  // the column has a single type.
  ASSERT_EQ(nested->rows.size(), 2U);
  EXPECT_EQ(nested->columns[0].type.typeName, "DOUBLE");
  EXPECT_EQ(nested->columns[1].type.typeName, "VARCHAR");
  EXPECT_EQ(nested->rows[0][0], Cell(1.0));
  EXPECT_EQ(nested->rows[1][0], Cell(0.5));
}

}  // namespace
}  // namespace varn::server
