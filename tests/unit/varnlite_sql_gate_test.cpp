#include <gtest/gtest.h>

#include "server/engine/server_errors.h"
#include "server/engine/sql_gate.h"
#include "server/engine/type_map.h"

namespace varn::server {
namespace {

TEST(VarnliteSqlGate, TrailingRownumFilterBecomesLimit) {
  SqlGate gate;
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SELECT A FROM (SELECT A FROM T ORDER BY A) X WHERE ROWNUM=1",
       "SELECT A FROM (SELECT A FROM T ORDER BY A) X  LIMIT 1"},
      {"select a from t where b = 1 and rownum <= 5;", "select a from t where b = 1  LIMIT 5"},
      {"SELECT A FROM T WHERE ROWNUM < 3", "SELECT A FROM T  LIMIT 2"},
      {"SELECT A FROM T WHERE ROWNUM = 2", "SELECT A FROM T  LIMIT 0"},
      // Not the supported form: left for SQLite to reject.
      {"SELECT A FROM T WHERE ROWNUM > 1", "SELECT A FROM T WHERE ROWNUM > 1"},
      {"SELECT (SELECT A FROM T WHERE ROWNUM = 1) FROM U",
       "SELECT (SELECT A FROM T WHERE ROWNUM = 1) FROM U"},
      {"SELECT 'WHERE ROWNUM = 1'", "SELECT 'WHERE ROWNUM = 1'"},
      // The server's own schema qualifier is dropped, only where it qualifies a name.
      {"SELECT * FROM SYS.\"V$DCR_EP\" ep, sys.V$DCR_GROUP WHERE ROWNUM <= 2",
       "SELECT * FROM \"V$DCR_EP\" ep, V$DCR_GROUP  LIMIT 2"},
      {"SELECT SYS . X, 'SYS.Y', SYSX.Z FROM T", "SELECT SYS . X, 'SYS.Y', SYSX.Z FROM T"},
  };
  for (const auto& c : cases) {
    auto r = gate.rewrite(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
}

TEST(VarnliteSqlGate, AbsentNamesAreFoundOnlyAsNames) {
  SqlGate gate({"V$SESSIONS", "SF_GET_UNICODE_FLAG"});
  auto view = gate.rewrite("SELECT COUNT(1) FROM v$sessions");
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error().code(), kErrNoObject);
  EXPECT_NE(view.error().text().find("Invalid table or view \"v$sessions\""), std::string::npos);
  auto routine = gate.rewrite("SELECT SF_GET_UNICODE_FLAG ( )");
  ASSERT_FALSE(routine.ok());
  EXPECT_NE(routine.error().text().find("Invalid routine"), std::string::npos);
  for (const char* fine :
       {"SELECT COUNT(1) FROM V$SESSION", "SELECT 'V$SESSIONS'", "SELECT 1 -- FROM V$SESSIONS",
        "SELECT 1 /* V$SESSIONS */", "SELECT 'it''s V$SESSIONS'"}) {
    EXPECT_TRUE(gate.rewrite(fine).ok()) << fine;
  }
}

TEST(VarnliteSqlGate, DecimalColumnsAreDeclaredWithoutAffinity) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"CREATE TABLE T(A DECIMAL(10,2), B INT, C number)",
       "CREATE TABLE T(A DECIMAL EXACT_BLOB(10,2), B INT, C number EXACT_BLOB)"},
      {"create temp table if not exists \"T\"(\"Dec\" DEC NOT NULL, N NUMERIC(5) DEFAULT 0, "
       "CONSTRAINT K PRIMARY KEY(N), CHECK (N > 0))",
       "create temp table if not exists \"T\"(\"Dec\" DEC EXACT_BLOB NOT NULL, N NUMERIC "
       "EXACT_BLOB(5) DEFAULT 0, CONSTRAINT K PRIMARY KEY(N), CHECK (N > 0))"},
      {"ALTER TABLE T ADD COLUMN X DECIMAL(38,4)",
       "ALTER TABLE T ADD COLUMN X DECIMAL EXACT_BLOB(38,4)"},
      {"ALTER TABLE T ADD X NUMBER", "ALTER TABLE T ADD X NUMBER EXACT_BLOB"},
      {"CREATE TABLE A(X INT); CREATE TABLE B(Y DECIMAL)",
       "CREATE TABLE A(X INT); CREATE TABLE B(Y DECIMAL EXACT_BLOB)"},
      // Not a declared type: names, texts, casts and other statements stay as written.
      {"CREATE TABLE T(NUMBER INT, DECIMAL VARCHAR(9) DEFAULT 'A DECIMAL')",
       "CREATE TABLE T(NUMBER INT, DECIMAL VARCHAR(9) DEFAULT 'A DECIMAL')"},
      {"CREATE TABLE T AS SELECT CAST(1 AS DECIMAL) X",
       "CREATE TABLE T AS SELECT CAST(1 AS DECIMAL) X"},
      {"SELECT CAST(? AS DECIMAL(10,2))", "SELECT CAST(? AS DECIMAL(10,2))"},
      {"CREATE VIEW V(A, B) AS SELECT 1, 2", "CREATE VIEW V(A, B) AS SELECT 1, 2"},
  };
  SqlGate gate;
  for (const auto& c : cases) {
    EXPECT_EQ(keepDecimalsExact(c.in), c.out) << c.in;
    auto viaGate = gate.rewrite(c.in);
    ASSERT_TRUE(viaGate.ok()) << c.in;
    EXPECT_EQ(*viaGate, c.out) << c.in;
  }
  EXPECT_EQ(mapDeclaredType("DECIMAL EXACT_BLOB(10,2)"), mapDeclaredType("DECIMAL(10,2)"));
}

TEST(VarnliteSqlGate, FirstKeywordSkipsCommentsAndParentheses) {
  EXPECT_EQ(firstKeyword("  -- note\n/* x */ insert into t values(1)"), "INSERT");
  EXPECT_EQ(firstKeyword("(select 1)"), "SELECT");
  EXPECT_EQ(firstKeyword(""), "");
  EXPECT_EQ(firstKeyword("'text'"), "");
}

}  // namespace
}  // namespace varn::server
