// The access layer as an application uses it against the real varnlite: column types as the
// descriptors carry them, scanning into every integer width, float and the driver's value types,
// and a query that is no query refused before it has any effect.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "varn/decimal.h"
#include "varn/sql/sql.h"
#include "varn/timestamp.h"
#include "varn/varn.h"
#include "varnlite_suite.h"

namespace varn {
namespace {

using SqlApiTest = testing::VarnliteDbSuite;

// The table stays empty throughout, so the types have to come from the result's descriptors and
// cannot be worked out from a value.
TEST_F(SqlApiTest, ColumnTypesAsTheDescriptorsCarryThem) {
  ASSERT_TRUE(db_->exec("CREATE TABLE TYPED(NAME VARCHAR(20) NOT NULL, PRICE DECIMAL(10,2), "
                        "N INT, DATA VARBINARY(8))")
                  .ok());
  auto rows = db_->query("SELECT NAME, PRICE, N, DATA FROM TYPED");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  auto types = rows->columnTypes();
  ASSERT_TRUE(types.ok()) << types.error().message();
  ASSERT_EQ(types->size(), 4u);
  const sql::ColumnType& name = (*types)[0];
  EXPECT_EQ(name.name, "NAME");
  EXPECT_EQ(name.databaseTypeName, "VARCHAR");
  // An empty optional is unequal to every plain value, so comparing with 20 also proves that the
  // length is present.
  EXPECT_EQ(name.length, 20);
  EXPECT_EQ(name.nullable, false);
  // An attribute that does not apply to a type is absent rather than zero: VARCHAR(20) has a
  // length and no precision, DECIMAL(10,2) has precision 10 and scale 2 and no length.
  EXPECT_FALSE(name.precision.has_value());
  const sql::ColumnType& price = (*types)[1];
  EXPECT_EQ(price.databaseTypeName, "DECIMAL");
  EXPECT_EQ(price.precision, 10);
  EXPECT_EQ(price.scale, 2);
  EXPECT_EQ(price.nullable, true);
  EXPECT_FALSE(price.length.has_value());
  EXPECT_EQ((*types)[2].databaseTypeName, "INT");
  EXPECT_EQ((*types)[3].length, 8);
  EXPECT_FALSE(rows->next());  // no rows: the rows close
  // The types can be read only while the rows are open, so a caller has to ask for them before
  // next() returns false.
  EXPECT_FALSE(rows->columnTypes().ok());
}

// Each row is read into the values of the row before: a text that grows, shrinks, empties or
// turns NULL comes out as the server sent it, whichever row came before.
TEST_F(SqlApiTest, EachRowReadsOverTheOneBefore) {
  ASSERT_TRUE(db_->exec("CREATE TABLE TEXTS(K INT, T VARCHAR(60), V VARCHAR(10))").ok());
  const std::string longText(60, 'x');
  // T goes through 60 characters, 2, NULL, 0 and 16, so a remainder of the longest text would show
  // in a later row. V switches between text and NULL at other rows than T does.
  ASSERT_TRUE(db_->exec("INSERT INTO TEXTS VALUES(1, ?, 'a'), (2, 'bb', NULL), (3, NULL, 'c'), "
                        "(4, '', 'dd'), (5, ?, NULL)",
                        {longText, std::string(16, 'y')})
                  .ok());
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> expected = {
      {longText, "a"},
      {"bb", std::nullopt},
      {std::nullopt, "c"},
      {"", "dd"},
      {std::string(16, 'y'), std::nullopt}};
  auto rows = db_->query("SELECT T, V, K FROM TEXTS ORDER BY K");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  std::size_t seen = 0;
  // These live outside the loop so that the same targets take each scan; declared inside, they
  // would start empty and hide a value left over from the row before.
  std::optional<std::string> t, v;
  sql::Value asGiven;
  std::int64_t k = 0;
  while (rows->next()) {
    // A surplus row stops the test here, before expected is indexed past its end.
    ASSERT_LT(seen, expected.size());
    ASSERT_TRUE(rows->scan(t, v, k).ok());
    EXPECT_EQ(t, expected[seen].first) << "row " << k;
    EXPECT_EQ(v, expected[seen].second) << "row " << k;
    // The current row can be scanned more than once, here with T going into a sql::Value. The
    // empty text of row 4 must not count as NULL, while the missing text of row 3 must.
    ASSERT_TRUE(rows->scan(asGiven, v, k).ok());
    EXPECT_EQ(asGiven.isNull(), !expected[seen].first.has_value()) << "row " << k;
    ++seen;
  }
  // A false from next() does not tell the end from a failure, so the error and the row count are
  // both checked.
  EXPECT_FALSE(rows->err().has_value());
  EXPECT_EQ(seen, expected.size());
}

TEST_F(SqlApiTest, ScansIntoEveryWidthAndTheDriversValueTypes) {
  ASSERT_TRUE(db_->exec("CREATE TABLE SCANNED(TI TINYINT, SI SMALLINT, I INT, BI BIGINT, "
                        "R REAL, D DECIMAL(12,3), TS TIMESTAMP(3))")
                  .ok());
  // The integers sit at the edges of their widths: -128 is the least TINYINT, 32767 the greatest
  // SMALLINT, 70000 needs more than 16 bits and 9000000000 more than 32.
  ASSERT_TRUE(db_->exec("INSERT INTO SCANNED VALUES(-128, 32767, 70000, 9000000000, 1.5, "
                        "'-1234.567', '2024-02-29 23:59:58.250')")
                  .ok());
  std::int8_t ti = 0;
  short si = 0;
  int i = 0;
  long long bi = 0;
  float r = 0;
  types::VarnDecimal d;
  types::VarnTimestamp ts;
  Status scanned =
      db_->queryRow("SELECT TI, SI, I, BI, R, D, TS FROM SCANNED").scan(ti, si, i, bi, r, d, ts);
  ASSERT_TRUE(scanned.ok()) << scanned.error().message();
  EXPECT_EQ(ti, -128);
  EXPECT_EQ(si, 32767);
  EXPECT_EQ(i, 70000);
  EXPECT_EQ(bi, 9000000000LL);
  // 1.5 is exact in binary, so plain equality is enough for the float.
  EXPECT_EQ(r, 1.5f);
  EXPECT_EQ(d.toString(), "-1234.567");
  EXPECT_EQ(ts.dt.year, 2024);
  EXPECT_EQ(ts.dt.second, 58);
  EXPECT_EQ(ts.dt.nanos, 250000000);

  std::uint8_t small = 7;
  // 70000 is past 255, the greatest 8-bit value. It has to be reported, not wrapped to 112, and
  // the target keeps the 7 it held.
  Status tooBig = db_->queryRow("SELECT I FROM SCANNED").scan(small);
  ASSERT_FALSE(tooBig.ok());
  EXPECT_EQ(tooBig.error().kind(), ErrorKind::UnsupportedScan);
  EXPECT_NE(tooBig.error().message().find("out of range"), std::string::npos)
      << tooBig.error().message();
  EXPECT_EQ(small, 7);
}

TEST_F(SqlApiTest, QueryOfAStatementThatIsNoQueryIsRefusedBeforeItRuns) {
  ASSERT_TRUE(db_->exec("CREATE TABLE UNTOUCHED(ID INT)").ok());
  auto direct = db_->query("INSERT INTO UNTOUCHED VALUES(1)");
  ASSERT_FALSE(direct.ok());
  EXPECT_TRUE(errors::RUZE_NOT_QUERY_SQL.matches(direct.error())) << direct.error().message();
  auto bound = db_->query("INSERT INTO UNTOUCHED VALUES(?)", {2});
  ASSERT_FALSE(bound.ok());
  EXPECT_TRUE(errors::RUZE_NOT_QUERY_SQL.matches(bound.error()));
  // Preparing the DELETE succeeds; the refusal comes when it is run through query().
  auto stmt = db_->prepare("DELETE FROM UNTOUCHED");
  ASSERT_TRUE(stmt.ok());
  // This row gives the DELETE something to remove. A final count of 0 would mean that the DELETE
  // ran, a count above 1 that one of the refused INSERTs did.
  ASSERT_TRUE(db_->exec("INSERT INTO UNTOUCHED VALUES(3)").ok());
  auto prepared = stmt->query(Context::background());
  ASSERT_FALSE(prepared.ok());
  EXPECT_TRUE(errors::RUZE_NOT_QUERY_SQL.matches(prepared.error()));
  std::int64_t n = 0;
  ASSERT_TRUE(db_->queryRow("SELECT COUNT(*) FROM UNTOUCHED").scan(n).ok());
  EXPECT_EQ(n, 1);  // only the exec's row
  // A query that does not start with SELECT is still a query.
  ASSERT_TRUE(db_->queryRow("WITH C(X) AS (SELECT 5) SELECT X FROM C").scan(n).ok());
  EXPECT_EQ(n, 5);
}

}  // namespace
}  // namespace varn
