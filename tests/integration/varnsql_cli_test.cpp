// varnsql run with -c, -f and standard input against a varnlite: what it prints, where its
// errors go, how it exits, where its password comes from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "probe_process.h"
#include "varnlite_suite.h"

namespace varn::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class VarnsqlCli : public VarnliteSuite {
 protected:
  static Outcome varnsql(std::vector<std::string> args, const std::vector<std::string>& env = {},
                         const std::string& input = {}) {
    std::vector<std::string> withHome = env;
    withHome.push_back("HOME=" + freshDir("home").string());
    return runProgram(VARNSQL_PATH, args, withHome, input);
  }
  // The suite's server, with the password left out.
  static std::string dsnWithoutPassword() {
    return "varn://SYSDBA@" + server_->host() + ":" + std::to_string(server_->port()) +
           "?svcConfPath=/nonexistent";
  }
};

TEST_F(VarnsqlCli, CommandPrintsAlignedTablesAndWhatStatementsChanged) {
  const Outcome o = varnsql({"-c",
                             "create table CLI_T (ID int, NAME varchar(20));"
                             "insert into CLI_T values (1, 'one'), (20, NULL);"
                             "update CLI_T set NAME = 'x' where ID = 0;"
                             "select ID, NAME from CLI_T order by ID",
                             dsn()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "CREATE\n"
            "2 rows inserted\n"
            "0 rows updated\n"
            " ID | NAME\n"
            "----+--------\n"
            "  1 | one\n"
            " 20 | <null>\n"
            "(2 rows)\n\n");
}

TEST_F(VarnsqlCli, CsvHoldsTheDataAloneAndTimingGoesBeside) {
  const Outcome o = varnsql({"--csv", "--timing", "-c",
                             "select 'a,b' as A, NULL as B, '' as C, 'say \"hi\"' as D, "
                             "'two' || char(10) || 'lines' as E",
                             dsn()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "A,B,C,D,E\n\"a,b\",,\"\",\"say \"\"hi\"\"\",\"two\nlines\"\n");
  EXPECT_THAT(o.err, ::testing::StartsWith("Time: "));
}

TEST_F(VarnsqlCli, ScriptStopsAtTheFirstFailureUnlessToldToGoOn) {
  const std::string path = (freshDir("script") / "load.sql").string();
  std::ofstream(path) << "-- a table and its rows\n"
                         "drop table if exists SCRIPT_T; create table SCRIPT_T (\n"
                         "  N int);\n"
                         "insert into SCRIPT_T values (1);\n"
                         "insert into NO_SUCH_TABLE values (2);\n"
                         "insert into SCRIPT_T values (3);\n"
                         "select count(*) as ROWS_NOW from SCRIPT_T\n";
  const Outcome stopped = varnsql({"-f", path, dsn()});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_THAT(stopped.err, HasSubstr(path + ":5: Error "));
  EXPECT_THAT(stopped.err, HasSubstr("NO_SUCH_TABLE"));
  EXPECT_THAT(stopped.out, Not(HasSubstr("ROWS_NOW")));

  const Outcome onward = varnsql({"-f", path, "--keep-going", dsn()});
  EXPECT_EQ(onward.status, 1);
  EXPECT_THAT(onward.out, HasSubstr(" ROWS_NOW\n----------\n        2\n(1 row)"));

  // Standard input that is no terminal is a script too.
  const Outcome piped = varnsql({dsn()}, {}, "select 6 * 7 as ANSWER;\n\\q\nselect 1;");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, " ANSWER\n--------\n     42\n(1 row)\n\n");
}

TEST_F(VarnsqlCli, TransactionsAndTheSessionHoldFromOneStatementToTheNext) {
  const Outcome o = varnsql({"-c",
                             "create table TX_T (N int);"
                             "begin; insert into TX_T values (1); rollback;"
                             "start transaction; insert into TX_T values (2); commit;"
                             "select N from TX_T",
                             dsn()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "CREATE\nBEGIN\n1 row inserted\nROLLBACK\nBEGIN\n1 row inserted\nCOMMIT\n"
            " N\n---\n 2\n(1 row)\n\n");

  // A transaction left open at the end is rolled back, and the user told so.
  const Outcome open = varnsql({"-c", "begin; insert into TX_T values (3)", dsn()});
  EXPECT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(open.err, "varnsql: the open transaction was rolled back\n");
  EXPECT_EQ(varnsql({"--csv", "-c", "select count(*) as N from TX_T", dsn()}).out, "N\n1\n");
}

TEST_F(VarnsqlCli, ExitStatusesTellSuccessFailureAndMistakes) {
  const RefusingLoopbackPort refusing;
  const std::string unreachable =
      "varn://SYSDBA:SYSDBA@127.0.0.1:" + std::to_string(refusing.port()) + "?svcConfPath=/x";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // a part of standard error
  };
  const Case cases[] = {
      {{"-c", "select 1", dsn()}, 0, ""},
      {{"-c", "select * from NOWHERE", dsn()}, 1, "NOWHERE"},
      {{"-c", "select 1", unreachable}, 1, "varnsql: "},
      {{"-f", "/nonexistent/script.sql", dsn()}, 1, "cannot be read"},
      {{"--nope"}, 2, "unknown option --nope"},
      {{"-c", "select 1", "-f", "x.sql", dsn()}, 2, "one of -c and -f"},
      {{"-c", "select 1", "mysql://SYSDBA:SYSDBA@h:1"}, 2, "varnsql: "},
      {{"--version"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const Outcome o = varnsql(c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
}

TEST_F(VarnsqlCli, PasswordComesFromTheEnvironmentAndIsNeverShown) {
  const Outcome right =
      varnsql({"-c", "select 1 as ONE", dsnWithoutPassword()}, {"VARN_PASSWORD=SYSDBA"});
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_THAT(right.out, HasSubstr("(1 row)"));

  const Outcome wrong =
      varnsql({"-c", "select 1", dsnWithoutPassword()}, {"VARN_PASSWORD=Wr0ng?pass@word"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.err, Not(HasSubstr("Wr0ng")));
  EXPECT_THAT(wrong.out, Not(HasSubstr("Wr0ng")));
}

}  // namespace
}  // namespace varn::testing
