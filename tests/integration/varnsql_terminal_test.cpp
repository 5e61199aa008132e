// varnsql at a terminal (a pseudo-terminal): the password prompt, the prompt's connection and
// transaction state, statements over several lines, the history, Ctrl-C, \q and Ctrl-D, \x, the
// pager, Tab completion, and Ctrl-C during \copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "probe_process.h"
#include "terminal_session.h"
#include "varnlite_suite.h"

namespace varn::testing {
namespace {

constexpr char kUp[] = "\x1b[A";
constexpr char kCtrlC[] = "\x03";
constexpr char kCtrlD[] = "\x04";
constexpr char kTab[] = "\t";

std::string serverDsn(const VarnliteProcess& server, const std::string& credentials) {
  return "varn://" + credentials + "@" + server.host() + ":" + std::to_string(server.port()) +
         "?svcConfPath=/nonexistent";
}

class VarnsqlTerminal : public VarnliteSuite {};

TEST_F(VarnsqlTerminal, PromptsEditsRemembersAndQuits) {
  const std::filesystem::path home = freshDir("home");
  TerminalSession shell(VARNSQL_PATH, {serverDsn(*server_, "SYSDBA")},
                        {"HOME=" + home.string(), "TERM=xterm"});
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.waitFor("Password: "));
  const std::size_t askedAt = shell.screen().size();
  shell.type("SYSDBA\r");
  ASSERT_TRUE(shell.waitFor("=> ")) << shell.screen();

  // A statement over two lines, then the same again from the history.
  EXPECT_NE(shell.screen().find("SYSDBA@" + server_->host() + ":" +
                                std::to_string(server_->port()) + "/SYSDBA=> "),
            std::string::npos)
      << shell.screen();
  shell.type("select 6 *\r");
  ASSERT_TRUE(shell.waitFor("-> ")) << shell.screen();
  shell.type("7 as ANSWER;\r");
  ASSERT_TRUE(shell.waitFor("     42\r\n(1 row)")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("=> "));
  shell.type(kUp);
  ASSERT_TRUE(shell.waitFor("select 6 * 7 as ANSWER;")) << shell.screen();
  shell.type("\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.screen();

  // Ctrl-C drops a statement being typed.
  shell.type("select 'dropped'\r");
  ASSERT_TRUE(shell.waitFor("-> "));
  shell.type(kCtrlC);
  ASSERT_TRUE(shell.waitFor("=> ")) << shell.screen();
  shell.type("select 'kept' as K;\r");
  ASSERT_TRUE(shell.waitFor(" kept\r\n(1 row)")) << shell.screen();

  shell.type("create user SHELL_U identified by \"Secret_123\";\r");
  ASSERT_TRUE(shell.waitFor("=> "));
  shell.type("\\q\r");
  EXPECT_EQ(shell.wait(), 0) << shell.screen();
  // The prompt names the user; nothing between the question and the prompt shows the password.
  const std::size_t promptAt = shell.screen().find("=> ", askedAt);
  EXPECT_EQ(shell.screen().substr(askedAt, promptAt - askedAt).find("SYSDBA@"),
            shell.screen().substr(askedAt, promptAt - askedAt).find("SYSDBA"))
      << "the password was shown";

  const std::filesystem::path history = home / ".varnsql_history";
  struct stat info {};
  ASSERT_EQ(::stat(history.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  const std::string kept = readFile(history.string());
  EXPECT_NE(kept.find("ANSWER"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("Secret_123"), std::string::npos) << kept;
}

TEST_F(VarnsqlTerminal, DashWAsksEvenWhenThePasswordIsGiven) {
  // The DSN's password is wrong: the one typed is used.
  TerminalSession shell(VARNSQL_PATH, {"-X", "-W", serverDsn(*server_, "SYSDBA:wrong")},
                        {"HOME=" + freshDir("home").string(), "TERM=xterm"});
  ASSERT_TRUE(shell.waitFor("Password: ")) << shell.screen();
  shell.type("SYSDBA\r");
  ASSERT_TRUE(shell.waitFor("=> ")) << shell.screen();
  shell.type("\\q\r");
  EXPECT_EQ(shell.wait(), 0) << shell.screen();
}

TEST_F(VarnsqlTerminal, ExpandedDisplayPagerCompletionAndTheTransactionPrompt) {
  const std::filesystem::path home = freshDir("home");
  const std::filesystem::path files = freshDir("files");
  std::ofstream(files / "script_one.sql") << "select 1;\n";
  // The pager shows that it ran, then what it was given.
  TerminalSession shell(VARNSQL_PATH, {"-X", serverDsn(*server_, "SYSDBA:SYSDBA")},
                        {"HOME=" + home.string(), "TERM=xterm", "VARN_PAGER=echo PAGER-RAN; cat"});
  ASSERT_TRUE(shell.waitFor("=> ")) << shell.screen();

  shell.type("\\x\r");
  ASSERT_TRUE(shell.waitFor("Expanded display is on.")) << shell.screen();
  shell.type("select 1 as ID, 'x' as NAME;\r");
  ASSERT_TRUE(shell.waitFor("-[ RECORD 1 ]-\r\nID   | 1\r\nNAME | x")) << shell.screen();
  shell.type("\\x off\r");
  ASSERT_TRUE(shell.waitFor("Expanded display is off.")) << shell.screen();

  // Taller than the terminal's 40 rows: through the pager. Short: straight to the terminal.
  const char* tall =
      "with recursive c(n) as (select 1 union all select n + 1 from c where n < 100) "
      "select n as N from c;\r";
  shell.type(tall);
  ASSERT_TRUE(shell.waitFor("PAGER-RAN")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("(100 rows)")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("=> "));
  shell.type("select 'short' as S;\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("=> "));
  shell.type("\\pset pager off\r");
  ASSERT_TRUE(shell.waitFor("Pager usage is off.")) << shell.screen();
  shell.type(tall);
  ASSERT_TRUE(shell.waitFor("(100 rows)")) << shell.screen();
  EXPECT_EQ(shell.screen().find("PAGER-RAN", shell.screen().find("Pager usage is off.")),
            std::string::npos);
  ASSERT_TRUE(shell.waitFor("=> "));

  // Tab: a keyword in the case typed, a backslash command after a statement, a file name. The
  // editor writes what it puts in after the cursor moves back where the word ends.
  shell.type("sel");
  shell.type(kTab);
  ASSERT_TRUE(shell.waitFor("ect ")) << shell.screen();
  shell.type("2 as TWO; \\tim");
  shell.type(kTab);
  ASSERT_TRUE(shell.waitFor("ing ")) << shell.screen();
  shell.type("\r");
  ASSERT_TRUE(shell.waitFor("Timing is on.")) << shell.screen();
  shell.type("\\i " + (files / "script_o").string());
  shell.type(kTab);
  ASSERT_TRUE(shell.waitFor("ne.sql ")) << shell.screen();
  shell.type("\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.screen();

  // \watch runs the statement again and again, until Ctrl-C (a signal then: the editor has
  // handed the terminal back).
  shell.type("select 'again' as W \\watch 0.01\r");
  ASSERT_TRUE(shell.waitFor("(every 0.01s)")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("(every 0.01s)")) << shell.screen();
  ASSERT_TRUE(shell.waitForNormalMode()) << shell.screen();
  shell.type(kCtrlC);
  ASSERT_TRUE(shell.waitFor("=> ")) << shell.screen();

  // The prompt tells an open transaction.
  shell.type("begin;\r");
  ASSERT_TRUE(shell.waitFor("=*> ")) << shell.screen();
  shell.type("rollback;\r");
  ASSERT_TRUE(shell.waitFor("ROLLBACK")) << shell.screen();
  shell.type("\\q\r");
  EXPECT_EQ(shell.wait(), 0) << shell.screen();
}

// Every reply after login comes late, so that a statement is still running when Ctrl-C comes.
class VarnsqlTerminalSlowServer : public VarnliteSuite {
 public:
  static void SetUpTestSuite() { startServer({"--fault-delay-ms", "3000"}); }
};

TEST_F(VarnsqlTerminalSlowServer, CtrlCCancelsTheRunningStatementAndTheShellGoesOn) {
  TerminalSession shell(VARNSQL_PATH, {serverDsn(*server_, "SYSDBA:SYSDBA")},
                        {"HOME=" + freshDir("home").string(), "TERM=xterm"});
  ASSERT_TRUE(shell.waitFor("=> ")) << shell.screen();
  shell.type("select 1 as SLOW;\r");
  ASSERT_TRUE(shell.waitFor("SLOW;\r\n"));
  // The line has been read; the statement waits for the server's reply.
  ASSERT_TRUE(shell.waitForNormalMode()) << shell.screen();
  shell.type(kCtrlC);
  ASSERT_TRUE(shell.waitFor("canceled")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("=> ")) << shell.screen();
  EXPECT_EQ(shell.screen().find("(1 row)"), std::string::npos);

  shell.type("select 2 as AFTER_CANCEL;\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("=> "));
  shell.type(kCtrlD);
  EXPECT_EQ(shell.wait(), 0) << shell.screen();
}

TEST_F(VarnsqlTerminalSlowServer, CtrlCDuringCopyCancelsItAndKeepsNothing) {
  const std::filesystem::path dir = freshDir("copy");
  const std::string rows = (dir / "rows.csv").string();
  std::ofstream(rows) << "1,a\n2,b\n";
  TerminalSession shell(VARNSQL_PATH, {"-X", serverDsn(*server_, "SYSDBA:SYSDBA")},
                        {"HOME=" + freshDir("home").string(), "TERM=xterm"});
  ASSERT_TRUE(shell.waitFor("=> ")) << shell.screen();
  shell.type("\\copy SLOW_COPY from '" + rows + "' csv\r");
  ASSERT_TRUE(shell.waitFor(" csv\r\n"));
  ASSERT_TRUE(shell.waitForNormalMode()) << shell.screen();
  shell.type(kCtrlC);
  ASSERT_TRUE(shell.waitFor("copy canceled")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("=> ")) << shell.screen();
  shell.type("select 3 as AFTER_COPY;\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("=> "));
  shell.type(kCtrlD);
  EXPECT_EQ(shell.wait(), 0) << shell.screen();
}

}  // namespace
}  // namespace varn::testing
