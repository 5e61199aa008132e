// varnsql run with -c, -f and standard input against a varnlite: what it prints, where its
// errors go, how it exits, where its password comes from.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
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
  // In a home of its own (no ~/.varnsqlrc) unless the environment names one.
  static Outcome varnsql(std::vector<std::string> args, const std::vector<std::string>& env = {},
                         const std::string& input = {}) {
    std::vector<std::string> withHome = env;
    const bool hasHome = std::any_of(env.begin(), env.end(),
                                     [](const std::string& e) { return e.starts_with("HOME="); });
    if (!hasHome) withHome.push_back("HOME=" + freshDir("home").string());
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
      {{"-c", "select 1", "-f", "/", dsn()}, 1, "/: is a directory"},
      {{"-h"}, 2, "option -h needs a value"},
      {{"-c", "select 1", "mysql://SYSDBA:SYSDBA@h:1"}, 2, "varnsql: "},
      {{"--version"}, 0, ""},
      {{"-?"}, 0, ""},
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

TEST_F(VarnsqlCli, ConnectionPartsComeFromOptionsOrTheEnvironment) {
  const std::string host = server_->host(), port = std::to_string(server_->port());
  const std::vector<std::string> password = {"VARN_PASSWORD=SYSDBA"};
  const char* conninfo = "\\conninfo";
  const Outcome byOptions = varnsql(
      {"-X", "-h", host, "-p", port, "-U", "SYSDBA", "-d", "SYSDBA", "-c", conninfo}, password);
  EXPECT_EQ(byOptions.status, 0) << byOptions.err;
  EXPECT_THAT(byOptions.out,
              HasSubstr("You are connected to schema \"SYSDBA\" as user \"SYSDBA\" on host \"" +
                        host + "\" at port \"" + port + "\"."));

  std::vector<std::string> environment = password;
  environment.push_back("VARN_HOST=" + host);
  environment.push_back("VARN_PORT=" + port);
  environment.push_back("VARN_USER=SYSDBA");
  const Outcome byEnvironment = varnsql({"-c", "select 1 as ONE"}, environment);
  EXPECT_EQ(byEnvironment.status, 0) << byEnvironment.err;
  // The options win over the environment: a port nobody listens on.
  const RefusingLoopbackPort refusing;
  const Outcome overridden =
      varnsql({"-p", std::to_string(refusing.port()), "-c", "select 1"}, environment);
  EXPECT_EQ(overridden.status, 1);

  const Outcome wrongUser =
      varnsql({"-h", host, "-p", port, "-U", "NOBODY", "-w", "-c", "select 1"}, password);
  EXPECT_EQ(wrongUser.status, 1);
  EXPECT_THAT(wrongUser.err, HasSubstr("varnsql: "));
}

TEST_F(VarnsqlCli, OutputOptionsShapeTheResults) {
  const std::string two = "select 1 as ID, 'a' as NAME union all select 2, NULL order by 1";
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  const Case cases[] = {
      {{"-A"}, "ID|NAME\n1|a\n2|\n(2 rows)\n"},
      {{"-A", "-t", "-F", ";"}, "1;a\n2;\n"},
      {{"-x"}, "-[ RECORD 1 ]-\nID   | 1\nNAME | a\n-[ RECORD 2 ]-\nID   | 2\nNAME | <null>\n\n"},
      {{"-t"}, " 1 | a\n 2 | <null>\n\n"},
      {{"--csv", "-t"}, "1,a\n2,\n"},
      {{"--markdown", "-t"}, "| --- | --- |\n| 1 | a |\n| 2 |  |\n\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-c", two, dsn()});
    SCOPED_TRACE(c.options.front());
    const Outcome o = varnsql(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
  }

  // -q keeps what statements changed to itself; -o sends the results to a file, and the shell's
  // own words (\echo) stay on standard output.
  const std::string file = (freshDir("out") / "results.txt").string();
  const Outcome quiet = varnsql({"-q", "-o", file, "-c",
                                 "create table QUIET_T (N int); insert into QUIET_T values (1);"
                                 "select N from QUIET_T; \\echo shown",
                                 dsn()});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "shown\n");
  EXPECT_EQ(readFile(file), " N\n---\n 1\n(1 row)\n\n");
}

TEST_F(VarnsqlCli, CursorColumnsShowTheirRowsInEveryFormat) {
  const Outcome made =
      varnsql({"-q", "-c",
               "create table CUR_O (ID int); insert into CUR_O values (1), (2);"
               "create table CUR_I (O int, NAME varchar(20), QTY int);"
               "insert into CUR_I values (1, 'a', 2), (1, 'b, \"c\"', NULL), (1, '', 3);",
               dsn()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string query =
      "select ID, cursor(select NAME, QTY from CUR_I where O = o.ID order by QTY) as ITEMS "
      "from CUR_O o order by ID";
  // Quoted where a field could be misread, NULL an empty field, no rows {}.
  const std::string one = R"({("b, ""c""",),(a,2),("",3)})";
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  const Case cases[] = {
      {{},
       " ID | ITEMS\n----+------------------------------\n  1 | " + one +
           "\n  2 | {}\n(2 rows)\n\n"},
      {{"-A"}, "ID|ITEMS\n1|" + one + "\n2|{}\n(2 rows)\n"},
      {{"--csv", "-t"},
       R"(1,"{(""b, """"c"""""",),(a,2),("""",3)}")"
       "\n2,{}\n"},
      {{"--html", "-t"},
       "<table border=\"1\">\n  <tr>\n    <td align=\"left\">1</td>\n    <td "
       "align=\"left\">{(&quot;b, &quot;&quot;c&quot;&quot;&quot;,),(a,2),(&quot;&quot;,3)}</td>\n "
       " "
       "</tr>\n  <tr>\n    <td align=\"left\">2</td>\n    <td align=\"left\">{}</td>\n  "
       "</tr>\n</table>\n"},
      {{"--markdown", "-t"}, "| --- | --- |\n| 1 | " + one + " |\n| 2 | {} |\n\n"},
      {{"-x"},
       "-[ RECORD 1 ]-----------------------\nID    | 1\nITEMS | " + one +
           "\n-[ RECORD 2 ]-----------------------\nID    | 2\nITEMS | {}\n\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-c", query, dsn()});
    SCOPED_TRACE(c.options.empty() ? "aligned" : c.options.front());
    const Outcome o = varnsql(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
  }
}

TEST_F(VarnsqlCli, ATriggersBodyRunsWhole) {
  const char* script =
      "create table TRG_T (A int);\n"
      "create table TRG_LOG (WHAT varchar(10));\n"
      "create trigger TRG_TR after insert on TRG_T\n"
      "begin\n"
      "  insert into TRG_LOG values (case when new.A > 0 then 'plus' else 'minus' end);\n"
      "  insert into TRG_LOG values ('done');\n"
      "end;\n"
      "insert into TRG_T values (5);\n"
      "select WHAT from TRG_LOG order by WHAT;\n";
  const Outcome o = varnsql({"-A", "-t", "-f", "-", dsn()}, {}, script);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("done\nplus\n"));
}

TEST_F(VarnsqlCli, RcFileVariablesAndTheirQuoting) {
  const std::filesystem::path home = freshDir("home");
  std::ofstream(home / ".varnsqlrc") << "\\set greeting hello\n\\pset null '(null)'\n";
  const std::vector<std::string> env = {"HOME=" + home.string()};
  const char* script = "\\echo :greeting\nselect NULL as N;\n";
  const Outcome withRc = varnsql({"-f", "-", dsn()}, env, script);
  EXPECT_EQ(withRc.status, 0) << withRc.err;
  EXPECT_EQ(withRc.out, "Null display is \"(null)\".\nhello\n N\n--------\n (null)\n(1 row)\n\n");
  const Outcome withoutRc = varnsql({"-X", "-f", "-", dsn()}, env, script);
  EXPECT_EQ(withoutRc.out, ":greeting\n N\n--------\n <null>\n(1 row)\n\n");

  // A value goes in as a literal or an identifier with its quotes doubled: it cannot end the
  // literal it stands in.
  const Outcome literal = varnsql({"-A", "-v", "who=x' or '1'='1", "-v", "col=A\"B", "-c",
                                   "select :'who' as :\"col\", ':who' as L", dsn()});
  EXPECT_EQ(literal.status, 0) << literal.err;
  EXPECT_EQ(literal.out, "A\"B|L\nx' or '1'='1|:who\n(1 row)\n");
}

TEST_F(VarnsqlCli, ScriptsBranchSetFromRowsAndInclude) {
  const std::filesystem::path dir = freshDir("scripts");
  std::ofstream(dir / "part.sql") << "\\echo in part: :n\n";
  std::ofstream(dir / "main.sql")
      << "select 3 as N, 'x' as W \\gset\n"
         "\\if :N\n"  // 3 is no boolean: an error, and the branch does not run
         "\\echo never\n"
         "\\endif\n";
  const Outcome notBoolean = varnsql({"-f", (dir / "main.sql").string(), dsn()});
  EXPECT_EQ(notBoolean.status, 1);
  EXPECT_THAT(notBoolean.err, HasSubstr("main.sql:2: \\if: 3 is not a boolean"));

  std::ofstream(dir / "flow.sql")
      << "select 1 as ON_ROW, 'value' as W \\gset p_\n"
         "\\if :p_ON_ROW\n"
         "  \\echo first :p_W\n"
         "  \\if false\n    \\nonsense is skipped\n  \\else\n    \\echo nested else\n  \\endif\n"
         "\\elif true\n  \\echo not reached\n"
         "\\else\n  select 'not run';\n"
         "\\endif\n"
         "\\set n 7\n"
         "\\ir part.sql\n"
         "select 2 as B; \\echo after\n"
         "select 4 as G \\g\n"
         "\\unset n\n\\echo :n\n";
  const Outcome flow = varnsql({"-A", "-t", "-f", (dir / "flow.sql").string(), dsn()});
  EXPECT_EQ(flow.status, 0) << flow.err;
  EXPECT_EQ(flow.out, "first value\nnested else\nin part: 7\n2\nafter\n4\n:n\n");

  // An unknown command is a failure: the script stops there, or goes on with -k.
  std::ofstream(dir / "bad.sql") << "\\nonsense\n\\echo still here\n";
  const Outcome stopped = varnsql({"-f", (dir / "bad.sql").string(), dsn()});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_THAT(stopped.err, HasSubstr("bad.sql:1: unknown command \\nonsense"));
  EXPECT_EQ(stopped.out, "");
  const Outcome onward = varnsql({"-k", "-f", (dir / "bad.sql").string(), dsn()});
  EXPECT_EQ(onward.status, 1);
  EXPECT_EQ(onward.out, "still here\n");
  const Outcome unclosed = varnsql({"-c", "\\if on", dsn()});
  EXPECT_EQ(unclosed.status, 1);
  EXPECT_THAT(unclosed.err, HasSubstr("\\endif"));
}

TEST_F(VarnsqlCli, EditorAndNewSessions) {
  // The editor is the user's command; the file's name reaches it as an argument.
  const Outcome edited = varnsql({"-A", "-t", "-c", "select 1 \\e", dsn()},
                                 {"VARN_EDITOR=printf 'select 42 as E;\\n' >"});
  EXPECT_EQ(edited.status, 0) << edited.err;
  EXPECT_EQ(edited.out, "select 42 as E;\n42\n");

  // \c: a new session (the old one's transaction rolled back); one that cannot be opened leaves
  // the old one in place.
  const RefusingLoopbackPort refusing;
  const Outcome reconnected =
      varnsql({"-c",
               "begin; \\c - - - " + std::to_string(refusing.port()) +
                   "\n\\conninfo\n\\c SYSDBA SYSDBA\n\\echo :SCHEMA :USER\nselect 7 as AFTER_C",
               "-k", dsn()},
              {"VARN_PASSWORD=SYSDBA"});
  EXPECT_EQ(reconnected.status, 1);  // the refused port
  EXPECT_THAT(reconnected.err, HasSubstr("(the previous session stays)"));
  EXPECT_THAT(reconnected.err, HasSubstr("the open transaction was rolled back"));
  EXPECT_THAT(reconnected.out,
              HasSubstr("You are now connected to schema \"SYSDBA\" as user \"SYSDBA\".\n"
                        "SYSDBA SYSDBA\n AFTER_C\n"));
}

TEST_F(VarnsqlCli, SingleTransactionIsAllOrNothing) {
  ASSERT_EQ(varnsql({"-c", "create table ONE_TX (N int)", dsn()}).status, 0);
  const Outcome failed = varnsql(
      {"-1", "-c", "insert into ONE_TX values (1)", "-c", "insert into NO_SUCH values (2)", dsn()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr("rolled back"));
  const Outcome done = varnsql({"-1", "-q", "-c", "insert into ONE_TX values (3)", dsn()});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(varnsql({"-A", "-t", "-c", "select N from ONE_TX", dsn()}).out, "3\n");
}

TEST_F(VarnsqlCli, AScriptWithoutLineBreaksIsAnErrorNotMemoryWithoutEnd) {
  const Outcome o = varnsql({"-f", "/dev/zero", dsn()});
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, HasSubstr("/dev/zero: line 1 is longer than"));
}

// Rows of every kind \copy must keep: NULLs, quotes, delimiters, line breaks, text of several
// bytes a character, 38-digit decimals, dates and times, written in the form a dump writes.
std::string copyRows(int count, bool csv) {
  std::mt19937_64 random(20270105);
  const std::vector<std::string> texts = {
      "plain",          "say \"hi\"", "a,b",   "tab\there", "two\nlines", "back\\slash",
      "日本語テキスト", "",           "ε ≠ ∞", "\\N",       "\\."};
  auto field = [&](const std::optional<std::string>& value) {
    if (!value) return csv ? std::string() : std::string("\\N");
    if (csv) {
      if (!value->empty() && *value != "\\." &&
          value->find_first_of(",\"\r\n") == std::string::npos) {
        return *value;
      }
      std::string quoted = "\"";
      for (char c : *value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      return quoted + "\"";
    }
    std::string escaped;
    for (char c : *value) {
      escaped += c == '\\'   ? std::string("\\\\")
                 : c == '\n' ? std::string("\\n")
                 : c == '\t' ? std::string("\\t")
                             : std::string(1, c);
    }
    return escaped;
  };
  const char separator = csv ? ',' : '\t';
  std::string data;
  for (int i = 1; i <= count; ++i) {
    const std::uint64_t r = random();
    std::optional<std::string> text;
    if (r % 11 != 0) text = texts[r % texts.size()] + (r % 3 == 0 ? std::to_string(i) : "");
    std::optional<std::string> amount;
    if (r % 7 != 0) {
      // 28 digits before the point, 10 after: 38 in all.
      std::string digits = std::to_string(1 + (r >> 8) % 9);
      for (int d = 0; d < 37; ++d) digits += static_cast<char>('0' + (random() % 10));
      amount = (r % 2 == 0 ? "-" : "") + digits.substr(0, 28) + "." + digits.substr(28);
    }
    std::optional<std::string> day;
    if (r % 5 != 0) {
      day = fmt::format("{:04}-{:02}-{:02}", 1900 + r % 200, 1 + (r >> 3) % 12, 1 + (r >> 7) % 28);
    }
    std::optional<std::string> stamp;
    if (r % 13 != 0) {
      stamp = fmt::format("20{:02}-{:02}-{:02} {:02}:{:02}:{:02}", r % 100, 1 + (r >> 5) % 12,
                          1 + (r >> 9) % 28, (r >> 11) % 24, (r >> 13) % 60, (r >> 17) % 60);
    }
    data += std::to_string(i) + separator + field(text) + separator + field(amount) + separator +
            field(day) + separator + field(stamp) + "\n";
  }
  return data;
}

// 1M rows is the benchmark's figure (bench/varnsql_copy.sh); under the sanitizers the test keeps
// to fewer, which reach every path all the same (many chunks, the bytes limit, every kind).
constexpr int kCopyRows = 100000;

TEST_F(VarnsqlCli, CopyRoundTripsRowsByteForByte) {
  const std::filesystem::path dir = freshDir("copy");
  const char* table =
      "(ID bigint primary key, TXT varchar(100), AMOUNT decimal(38,10), D date, TS timestamp)";
  ASSERT_EQ(
      varnsql({"-c",
               std::string("create table COPY_CSV ") + table + "; create table COPY_TEXT " + table,
               dsn()})
          .status,
      0);
  struct Case {
    const char* table;
    bool csv;
    const char* options;
  };
  for (const Case& c : {Case{"COPY_CSV", true, " csv"}, Case{"COPY_TEXT", false, ""}}) {
    SCOPED_TRACE(c.table);
    const std::string source = (dir / (std::string(c.table) + ".in")).string();
    const std::string dumped = (dir / (std::string(c.table) + ".out")).string();
    const std::string data = copyRows(kCopyRows, c.csv);
    std::ofstream(source, std::ios::binary) << data;
    const Outcome load =
        varnsql({"-c", fmt::format("\\copy {} from '{}'{}", c.table, source, c.options), dsn()});
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, fmt::format("COPY {}\n", kCopyRows));
    const Outcome dump = varnsql(
        {"-c",
         fmt::format("\\copy (select * from {} order by ID) to '{}'{}", c.table, dumped, c.options),
         dsn()});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const std::string back = readFile(dumped);
    EXPECT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data) << "the dump differs from the file loaded";
  }

  // Standard input and output, with a header and a delimiter of the user's.
  const Outcome out =
      varnsql({"-c",
               "\\copy (select ID, TXT from COPY_CSV where ID <= 2 order by ID) to stdout with "
               "(format csv, header, delimiter ';')",
               dsn()});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_THAT(out.out, ::testing::StartsWith("ID;TXT\n1;"));
  const Outcome in = varnsql({"-c", "\\copy COPY_TEXT (ID, TXT) from stdin", dsn()}, {},
                             "-1\tfrom standard input\n");
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(varnsql({"-A", "-t", "-c", "select TXT from COPY_TEXT where ID = -1", dsn()}).out,
            "from standard input\n");
}

TEST_F(VarnsqlCli, CopyNamesTheLineOfTheRowAtFaultAndKeepsNothing) {
  ASSERT_EQ(varnsql({"-c", "create table COPY_BAD (ID int, NAME varchar(5))", dsn()}).status, 0);
  const std::filesystem::path dir = freshDir("copy");
  struct Case {
    const char* data;
    const char* error;
  };
  const Case cases[] = {
      {"1,a\n2,\"b\nc\"\nx,d\n", "line 4: column ID: \"x\" is not an integer"},
      {"1,a\n2,b\n3,toolongvalue\n", "line 3: "},
      {"1,a\n2\n", "line 2: 1 fields where the table takes 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string path = (dir / "bad.csv").string();
    std::ofstream(path) << c.data;
    const Outcome o = varnsql({"-c", "\\copy COPY_BAD from '" + path + "' csv", dsn()});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr(c.error));
    EXPECT_EQ(varnsql({"-A", "-t", "-c", "select count(*) from COPY_BAD", dsn()}).out, "0\n");
  }
  const Outcome missing = varnsql({"-c", "\\copy COPY_BAD from '/nonexistent/x.csv' csv", dsn()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("/nonexistent/x.csv: cannot be read"));
}

}  // namespace
}  // namespace varn::testing
