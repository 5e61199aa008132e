// varnsql at a terminal (a pseudo-terminal): the password prompt, statements over several lines,
// the history, Ctrl-C, \q and Ctrl-D.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "probe_process.h"
#include "terminal_session.h"
#include "varnlite_suite.h"

namespace varn::testing {
namespace {

constexpr char kUp[] = "\x1b[A";
constexpr char kCtrlC[] = "\x03";
constexpr char kCtrlD[] = "\x04";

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
  ASSERT_TRUE(shell.waitFor("varnsql> ")) << shell.screen();

  // A statement over two lines, then the same again from the history.
  shell.type("select 6 *\r");
  ASSERT_TRUE(shell.waitFor("     -> ")) << shell.screen();
  shell.type("7 as ANSWER;\r");
  ASSERT_TRUE(shell.waitFor("     42\r\n(1 row)")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("varnsql> "));
  shell.type(kUp);
  ASSERT_TRUE(shell.waitFor("select 6 * 7 as ANSWER;")) << shell.screen();
  shell.type("\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.screen();

  // Ctrl-C drops a statement being typed.
  shell.type("select 'dropped'\r");
  ASSERT_TRUE(shell.waitFor("     -> "));
  shell.type(kCtrlC);
  ASSERT_TRUE(shell.waitFor("varnsql> ")) << shell.screen();
  shell.type("select 'kept' as K;\r");
  ASSERT_TRUE(shell.waitFor(" kept\r\n(1 row)")) << shell.screen();

  shell.type("create user SHELL_U identified by \"Secret_123\";\r");
  ASSERT_TRUE(shell.waitFor("varnsql> "));
  shell.type("\\q\r");
  EXPECT_EQ(shell.wait(), 0) << shell.screen();
  EXPECT_EQ(shell.screen().find("SYSDBA", askedAt), std::string::npos) << "the password was shown";

  const std::filesystem::path history = home / ".varnsql_history";
  struct stat info {};
  ASSERT_EQ(::stat(history.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  const std::string kept = readFile(history.string());
  EXPECT_NE(kept.find("ANSWER"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("Secret_123"), std::string::npos) << kept;
}

// Every reply after login comes late, so that a statement is still running when Ctrl-C comes.
class VarnsqlTerminalSlowServer : public VarnliteSuite {
 public:
  static void SetUpTestSuite() { startServer({"--fault-delay-ms", "3000"}); }
};

TEST_F(VarnsqlTerminalSlowServer, CtrlCCancelsTheRunningStatementAndTheShellGoesOn) {
  TerminalSession shell(VARNSQL_PATH, {serverDsn(*server_, "SYSDBA:SYSDBA")},
                        {"HOME=" + freshDir("home").string(), "TERM=xterm"});
  ASSERT_TRUE(shell.waitFor("varnsql> ")) << shell.screen();
  shell.type("select 1 as SLOW;\r");
  ASSERT_TRUE(shell.waitFor("SLOW;\r\n"));
  // The line has been read; the statement waits for the server's reply.
  ASSERT_TRUE(shell.waitForNormalMode()) << shell.screen();
  shell.type(kCtrlC);
  ASSERT_TRUE(shell.waitFor("canceled")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("varnsql> ")) << shell.screen();
  EXPECT_EQ(shell.screen().find("(1 row)"), std::string::npos);

  shell.type("select 2 as AFTER_CANCEL;\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("varnsql> "));
  shell.type(kCtrlD);
  EXPECT_EQ(shell.wait(), 0) << shell.screen();
}

}  // namespace
}  // namespace varn::testing
