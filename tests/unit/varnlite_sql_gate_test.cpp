#include <gtest/gtest.h>

#include "server/engine/column_declarations.h"
#include "server/engine/dialect_statements.h"
#include "server/engine/server_errors.h"
#include "server/engine/sql_gate.h"
#include "server/engine/table_keys.h"
#include "server/engine/type_map.h"

namespace varn::server {
namespace {

// ROWNUM counts rows as they are accepted, starting at 1, so "< 3" keeps two rows and "= 2" keeps
// none, since no second row can come before a first. The blank ahead of the removed condition
// stays, hence the two spaces before LIMIT. Forms left alone still get the numeric cast that other
// comparisons get.
TEST(VarnliteSqlGate, TrailingRownumFilterBecomesLimit) {
  SqlGate gate;
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SELECT A FROM (SELECT A FROM T ORDER BY A) X WHERE ROWNUM=1",
       "SELECT A FROM (SELECT A FROM T ORDER BY A) X  LIMIT 1"},
      {"select a from t where b = 'x' and rownum <= 5;", "select a from t where b = 'x'  LIMIT 5"},
      {"SELECT A FROM T WHERE ROWNUM < 3", "SELECT A FROM T  LIMIT 2"},
      {"SELECT A FROM T WHERE ROWNUM = 2", "SELECT A FROM T  LIMIT 0"},
      // Not the supported form: left for SQLite to reject.
      {"SELECT A FROM T WHERE ROWNUM > 1", "SELECT A FROM T WHERE ROWNUM > CAST(1 AS NUMERIC)"},
      {"SELECT (SELECT A FROM T WHERE ROWNUM = 1) FROM U",
       "SELECT (SELECT A FROM T WHERE ROWNUM = CAST(1 AS NUMERIC)) FROM U"},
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
  // The gate is given the names to report as absent. They match in any letter case, and the
  // message quotes the name as the statement wrote it; one followed by parentheses is reported as
  // a routine.
  SqlGate gate({"V$SESSIONS", "SF_GET_UNICODE_FLAG"});
  auto view = gate.rewrite("SELECT COUNT(1) FROM v$sessions");
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error().code(), kErrNoObject);
  EXPECT_NE(view.error().text().find("Invalid table or view \"v$sessions\""), std::string::npos);
  auto routine = gate.rewrite("SELECT SF_GET_UNICODE_FLAG ( )");
  ASSERT_FALSE(routine.ok());
  EXPECT_NE(routine.error().text().find("Invalid routine"), std::string::npos);
  // A shorter name is not a match, and the doubled quote in 'it''s' does not end the text, so the
  // name after it is still inside the literal.
  for (const char* fine :
       {"SELECT COUNT(1) FROM V$SESSION", "SELECT 'V$SESSIONS'", "SELECT 1 -- FROM V$SESSIONS",
        "SELECT 1 /* V$SESSIONS */", "SELECT 'it''s V$SESSIONS'"}) {
    EXPECT_TRUE(gate.rewrite(fine).ok()) << fine;
  }
}

TEST(VarnliteSqlGate, ColumnDeclarationsKeepDecimalsExactAndCheckTheirTypes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"CREATE TABLE T(A DECIMAL(10,2), B INT, C number, D VARCHAR(3), E CLOB, F VARCHAR)",
       "CREATE TABLE T(A DECIMAL EXACT_BLOB(10,2) CHECK (VARN_FITS(A, 'A', 'DECIMAL(10,2)')), "
       "B INT CHECK (VARN_FITS(B, 'B', 'INT')), C number EXACT_BLOB CHECK (VARN_FITS(C, 'C', "
       "'number')), D VARCHAR(3) CHECK (VARN_FITS(D, 'D', 'VARCHAR(3)')), E CLOB, F VARCHAR)"},
      {"create temp table if not exists \"T\"(\"It's\" DEC NOT NULL, N TIMESTAMP(3) WITH TIME "
       "ZONE DEFAULT 0 NOT NULL, CONSTRAINT K PRIMARY KEY(N), CHECK (N IS NOT NULL))",
       "create temp table if not exists \"T\"(\"It's\" DEC EXACT_BLOB CHECK (VARN_FITS(\"It's\", "
       "'It''s', 'DEC')) NOT NULL, N TIMESTAMP(3) WITH TIME ZONE CHECK (VARN_FITS(N, 'N', "
       "'TIMESTAMP(3) WITH TIME ZONE')) DEFAULT 0 NOT NULL, CONSTRAINT K PRIMARY KEY(N), CHECK (N "
       "IS NOT NULL))"},
      {"ALTER TABLE T ADD COLUMN X DECIMAL(38,4)",
       "ALTER TABLE T ADD COLUMN X DECIMAL EXACT_BLOB(38,4) CHECK (VARN_FITS(X, 'X', "
       "'DECIMAL(38,4)'))"},
      {"CREATE TABLE A(X BLOB); CREATE TABLE B(Y DECIMAL)",
       "CREATE TABLE A(X BLOB); CREATE TABLE B(Y DECIMAL EXACT_BLOB CHECK (VARN_FITS(Y, 'Y', "
       "'DECIMAL')))"},
      // Not a declared type: names, texts, casts and other statements stay as written.
      {"CREATE TABLE T(NUMBER TEXT, DECIMAL CLOB DEFAULT 'A DECIMAL')",
       "CREATE TABLE T(NUMBER TEXT, DECIMAL CLOB DEFAULT 'A DECIMAL')"},
      {"CREATE VIEW V(A, B) AS SELECT 1, 2", "CREATE VIEW V(A, B) AS SELECT 1, 2"},
  };
  SqlGate gate;
  for (const auto& c : cases) {
    EXPECT_EQ(declareColumns(c.in), c.out) << c.in;
    auto viaGate = gate.rewrite(c.in);
    ASSERT_TRUE(viaGate.ok()) << c.in;
    EXPECT_EQ(*viaGate, c.out) << c.in;
  }
  EXPECT_EQ(mapDeclaredType("DECIMAL EXACT_BLOB(10,2)"), mapDeclaredType("DECIMAL(10,2)"));
}

// A cast to a decimal type becomes the function that keeps a wide value's digits; other casts,
// and names that only look like one, stay as written.
TEST(VarnliteSqlGate, CastsToDecimalTypesKeepTheirDigits) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"CREATE TABLE T AS SELECT CAST(1 AS DECIMAL) X",
       "CREATE TABLE T AS SELECT VARN_DECIMAL(1) X"},
      {"SELECT CAST(? AS DECIMAL(10,2))", "SELECT VARN_DECIMAL(?)"},
      {"select cast ( 12345678901234567890123456789012345678 as number ( 38 , 0 ) )",
       "select VARN_DECIMAL ( '12345678901234567890123456789012345678' )"},
      {"SELECT CAST(CAST(X AS NUMERIC) + 1 AS DEC(5)) FROM T",
       "SELECT VARN_DECIMAL(VARN_DECIMAL(X) + 1) FROM T"},
      {"SELECT CAST(F(A, B) AS DECIMAL(10,2)), CAST(C AS INT) FROM T",
       "SELECT VARN_DECIMAL(F(A, B)), CAST(C AS INT) FROM T"},
      {"SELECT CAST(X AS DECIMAL_THING), CAST, \"CAST\"(X) FROM T",
       "SELECT CAST(X AS DECIMAL_THING), CAST, \"CAST\"(X) FROM T"},
  };
  SqlGate gate;
  for (const auto& c : cases) {
    auto viaGate = gate.rewrite(c.in);
    ASSERT_TRUE(viaGate.ok()) << c.in << ": " << viaGate.error().message();
    EXPECT_EQ(*viaGate, c.out) << c.in;
  }
}

TEST(VarnliteSqlGate, DialectBecomesSqlite) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // Texts compared with numbers are read as numbers; long literals keep their digits.
      {"select 1 = '1', a <> -2.5 from t where b >= 3",
       "select CAST(1 AS NUMERIC) = '1', a <> CAST(-2.5 AS NUMERIC) from t where b >= CAST(3 AS "
       "NUMERIC)"},
      {"insert into t values(-12345678901234.5678, 1.5, 99999999999999999999, 1 - 2)",
       "insert into t values('-12345678901234.5678', 1.5, '99999999999999999999', 1 - 2)"},
      {"select x from t where d = 12345678901234567890.25 limit 3",
       "select x from t where d = CAST('12345678901234567890.25' AS NUMERIC) limit 3"},
      {"select t.5, 1e30, 0x10, x - 5 from t where ?1 >= 1",
       "select t.5, 1e30, 0x10, x - 5 from t where ?1 >= CAST(1 AS NUMERIC)"},
      // The "=" of a SET assigns: the value keeps its form; comparisons after the clause do not.
      {"update t set d = 12345678901234567890.25, (e, f) = (1, -2), g = (select 3 from u where "
       "h = 4) where k = 5",
       "update t set d = '12345678901234567890.25', (e, f) = (1, -2), g = (select 3 from u where "
       "h = CAST(4 AS NUMERIC)) where k = CAST(5 AS NUMERIC)"},
      {"insert into t values(1) on conflict(k) do update set d = 99999999999999999999 where d = 2",
       "insert into t values(1) on conflict(k) do update set d = '99999999999999999999' where d = "
       "CAST(2 AS NUMERIC)"},
      // Row limits.
      {"SELECT TOP 5 A FROM T ORDER BY A", "SELECT A FROM T ORDER BY A LIMIT 5"},
      {"select distinct top (2) a from (select top 1 b from u) v;",
       "select distinct a from (select b from u LIMIT 1) v LIMIT 2;"},
      {"SELECT A FROM T ORDER BY A FETCH FIRST 3 ROWS ONLY", "SELECT A FROM T ORDER BY A LIMIT 3"},
      {"SELECT A FROM T OFFSET 10 ROWS FETCH NEXT ? ROWS ONLY",
       "SELECT A FROM T LIMIT ? OFFSET 10"},
      {"SELECT A FROM T FETCH FIRST ROW ONLY", "SELECT A FROM T LIMIT 1"},
      {"SELECT A FROM T OFFSET 2 ROWS", "SELECT A FROM T LIMIT -1 OFFSET 2"},
      // Clock, sequences.
      {"select sysdate, systimestamp, SYSDATE() from dual",
       "select sysdate(), systimestamp(), SYSDATE() from dual"},
      {"insert into t values(CURRENT_TIMESTAMP, datetime('now', 'start of day'), "
       "strftime('%s', 'now'))",
       "insert into t values((SYSDATE()), datetime(NOW(), 'start of day'), strftime('%s', 'now'))"},
      {"select s.nextval, SYSDBA.\"s\".CURRVAL, nextval from dual",
       "select VARN_NEXTVAL('S'), VARN_CURRVAL('S'), nextval from dual"},
      {"CREATE SEQUENCE s START WITH 10 INCREMENT BY -2 NOCACHE",
       "INSERT INTO VARNLITE_SEQUENCES(NAME, NEXT_VALUE, INCREMENT) VALUES('S', 10, -2)"},
      {"drop sequence s;", "DELETE FROM VARNLITE_SEQUENCES WHERE NAME = VARN_SEQUENCE('S')"},
      // Inside texts and comments nothing changes.
      {"select 'sysdate = 1 top 5' -- x = 1\n", "select 'sysdate = 1 top 5' -- x = 1\n"},
  };
  SqlGate gate;
  for (const auto& c : cases) {
    auto r = gate.rewrite(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    EXPECT_EQ(*r, c.out) << c.in;
  }
  for (const char* refused :
       {"CREATE SEQUENCE s MAXVALUE 10", "CREATE SEQUENCE s INCREMENT BY 0", "DROP SEQUENCE s x"}) {
    auto r = gate.rewrite(refused);
    ASSERT_FALSE(r.ok()) << refused;
    EXPECT_EQ(r.error().code(), kErrSyntax) << refused;
  }
}

// The keyword comes back in upper case whatever the input's case, and is empty when there is no
// token or the first one is not a word.
TEST(VarnliteSqlGate, FirstKeywordSkipsCommentsAndParentheses) {
  EXPECT_EQ(firstKeyword("  -- note\n/* x */ insert into t values(1)"), "INSERT");
  EXPECT_EQ(firstKeyword("(select 1)"), "SELECT");
  EXPECT_EQ(firstKeyword(""), "");
  EXPECT_EQ(firstKeyword("'text'"), "");
}

// Every prefix of the dialect's statements, as a client cut short might send it, is rewritten or
// refused, never read past.
TEST(VarnliteSqlGate, CutStatementsAreRefusedNotOverRead) {
  const char* statements[] = {
      "MERGE INTO T a USING (SELECT 1 K) s ON (a.K = s.K) WHEN MATCHED THEN UPDATE SET a.V = s.K "
      "WHEN NOT MATCHED THEN INSERT (K, V) VALUES (s.K, 2)",
      "SELECT LISTAGG(V, ',') WITHIN GROUP (ORDER BY K DESC), EXTRACT(YEAR FROM D) FROM T",
      "SELECT (DATE '2024-01-31' + INTERVAL '1 02:00:00' DAY(2) TO SECOND(3)) - INTERVAL '1' DAY",
      "CREATE TABLE T(ID BIGINT GENERATED BY DEFAULT AS IDENTITY (START WITH 1), K VARCHAR(5), "
      "PRIMARY KEY (K))",
      "CREATE TABLE T(ID INT IDENTITY(1, 1) PRIMARY KEY, N NUMBER(5, 2), PRIMARY KEY (N))",
      "COMMENT ON COLUMN S.T.C IS 'it''s'",
      "CREATE OR REPLACE VIEW S.V AS SELECT USER FROM DUAL",
      "ANALYZE TABLE S.T COMPUTE STATISTICS",
      "CALL DBMS_STATS.GATHER_TABLE_STATS('S', 'T')",
      "TRUNCATE TABLE S.T",
  };
  SqlGate gate;
  for (std::string_view statement : statements) {
    for (std::size_t n = 0; n <= statement.size(); ++n) {
      const std::string cut(statement.substr(0, n));
      (void)gate.rewrite(cut);
      (void)dialectStatement(cut);
    }
  }
}

}  // namespace
TEST(VarnliteSqlGate, TableKeysAsTheDialectHasThem) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"CREATE TABLE T(K VARCHAR(5) PRIMARY KEY, V INT)",
       "CREATE TABLE T(K VARCHAR(5) PRIMARY KEY NOT NULL, V INT)"},
      {"CREATE TABLE T(A INT, B INT NOT NULL, C INT, PRIMARY KEY (A, B))",
       "CREATE TABLE T(A INT NOT NULL, B INT NOT NULL, C INT, PRIMARY KEY (A, B))"},
      {"CREATE TABLE T(ID INTEGER PRIMARY KEY, V INT)",
       "CREATE TABLE T(ID INTEGER PRIMARY KEY, V INT)"},
      {"CREATE TABLE T(ID INT IDENTITY(1, 1), V INT)",
       "CREATE TABLE T(ID INTEGER PRIMARY KEY AUTOINCREMENT , V INT)"},
      {"CREATE TABLE T(ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)",
       "CREATE TABLE T(ID INTEGER  PRIMARY KEY AUTOINCREMENT)"},
      {"CREATE TABLE T(ID serial primary key, V text)",
       "CREATE TABLE T(ID INTEGER primary key AUTOINCREMENT, V text)"},
      // Generated columns of other kinds are SQLite's own.
      {"CREATE TABLE T(A INT, B INT GENERATED ALWAYS AS (A * 2))",
       "CREATE TABLE T(A INT, B INT GENERATED ALWAYS AS (A * 2))"},
  };
  for (const auto& c : cases) {
    auto out = declareTableKeys(c.in);
    ASSERT_TRUE(out.ok()) << c.in << ": " << out.error().message();
    EXPECT_EQ(*out, c.out) << c.in;
  }
}

}  // namespace varn::server
