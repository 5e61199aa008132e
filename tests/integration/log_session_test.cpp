// The call log of live sessions against varnlite, switched on from the DSN and from the service
// file: what each level writes, and that neither the password nor the DSN reaches a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/observe/log/log_writer.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"
#include "varnlite_suite.h"

namespace varn::driver {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "Pw_7781x";

class LogSession : public testing::VarnliteSuite {
 public:
  static void SetUpTestSuite() {
    startServer({"--user", std::string("SYSDBA:") + kPassword});
    dir_ = fs::temp_directory_path() / ("log-session-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  static void TearDownTestSuite() {
    fs::remove_all(dir_);
    testing::VarnliteSuite::TearDownTestSuite();
  }

 protected:
  void SetUp() override {
    testing::VarnliteSuite::SetUp();
    ASSERT_TRUE(ensureRegistered().ok());
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
  }

  static std::string dsn(const std::string& query) {
    return "varn://SYSDBA:" + std::string(kPassword) + "@" + server_->host() + ":" +
           std::to_string(server_->port()) + (query.empty() ? "" : "?" + query);
  }

  // Everything written so far: the writer is process-wide and keeps its file, so every test
  // writes into the same directory and looks for its own texts.
  static std::string logText() {
    observe::LogWriter::instance().flush();
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path());
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  static std::string lineWith(const std::string& text, const std::string& needle) {
    const auto at = text.find(needle);
    if (at == std::string::npos) return {};
    const auto start = text.rfind("\n[", at);
    const auto end = text.find("\n[", at);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end == std::string::npos ? std::string::npos : end - start - 1);
  }

  static inline fs::path dir_;
};

TEST_F(LogSession, SqlLevelFromTheDsnWritesQueriesAndFailuresButNotInfo) {
  auto db = sql::open("varn", dsn("logLevel=sql&logDir=" + dir_.string()));
  ASSERT_TRUE(db.ok()) << db.error().message();
  std::int64_t got = 0;
  ASSERT_TRUE(db->queryRow("select ? + 4100", {std::int64_t{1}}).scan(got).ok());
  EXPECT_EQ(got, 4101);
  ASSERT_TRUE(db->ping().ok());
  EXPECT_FALSE(db->exec("insert into NO_SUCH_TABLE_4102 values(1)").ok());
  ASSERT_TRUE(db->close().ok());

  const std::string text = logText();
  const std::string query = lineWith(text, "select ? + 4100");
  EXPECT_TRUE(query.starts_with("[SQL   - ")) << text;
  EXPECT_NE(query.find("} queryCtx(int64): conn-0x"), std::string::npos) << query;
  EXPECT_NE(query.find("[PARAMS]: 1; [SQL]: select ? + 4100; [USED TIME]: "), std::string::npos)
      << query;
  const std::string failed = lineWith(text, "NO_SUCH_TABLE_4102");
  EXPECT_TRUE(failed.starts_with("[ERROR - ")) << text;
  EXPECT_NE(failed.find("execCtx()"), std::string::npos) << failed;
  // The time is in ms or, below a millisecond, in µs: only the line break after it matters.
  EXPECT_NE(failed.find("s\nError -2106: "), std::string::npos)
      << "the error on a line of its own: " << failed;
  EXPECT_EQ(text.find("ping()"), std::string::npos) << text;
  EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
  EXPECT_EQ(text.find("varn://"), std::string::npos) << text;
}

TEST_F(LogSession, ErrorLevelWritesOnlyFailedCallsAFailedDialAmongThem) {
  auto db = sql::open("varn", dsn("logLevel=error&logDir=" + dir_.string()));
  ASSERT_TRUE(db.ok()) << db.error().message();
  std::int64_t got = 0;
  ASSERT_TRUE(db->queryRow("select 4200").scan(got).ok());
  EXPECT_FALSE(db->exec("delete from NO_SUCH_TABLE_4201").ok());
  ASSERT_TRUE(db->close().ok());

  const testing::RefusingLoopbackPort refusing;
  auto unreachable = sql::open("varn", "varn://SYSDBA:" + std::string(kPassword) +
                                           "@127.0.0.1:" + std::to_string(refusing.port()) +
                                           "?logLevel=error&doSwitch=0&logDir=" + dir_.string());
  ASSERT_TRUE(unreachable.ok());
  EXPECT_FALSE(unreachable->ping().ok());

  const std::string text = logText();
  EXPECT_EQ(text.find("select 4200"), std::string::npos) << text;
  EXPECT_TRUE(lineWith(text, "NO_SUCH_TABLE_4201").starts_with("[ERROR - ")) << text;
  EXPECT_NE(text.find("[ERROR - "), std::string::npos);
  EXPECT_NE(text.find("{ contor-"), std::string::npos) << text;
  EXPECT_NE(text.find("} connect(); \n"), std::string::npos) << text;
  EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
}

TEST_F(LogSession, InfoLevelFromTheServiceFileWritesEveryCall) {
  const fs::path conf =
      fs::temp_directory_path() / ("log-session-" + std::to_string(::getpid()) + ".conf");
  std::ofstream(conf) << "LOG_LEVEL=info\nLOG_DIR=" << dir_.string() << "\n";
  ::setenv("VARN_SVC_PATH", conf.c_str(), 1);
  auto db = sql::open("varn", dsn(""));
  ASSERT_TRUE(db.ok()) << db.error().message();
  auto rows = db->query("select 4300");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  while (rows->next()) {
  }
  ASSERT_TRUE(db->close().ok());
  fs::remove(conf);

  const std::string text = logText();
  EXPECT_TRUE(lineWith(text, "select 4300").starts_with("[SQL   - ")) << text;
  EXPECT_NE(text.find("[INFO  - "), std::string::npos) << text;
  EXPECT_NE(text.find(", rows-"), std::string::npos) << text;
  EXPECT_NE(text.find("} next(nil); [PARAMS]: <nil>;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("} close();\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace varn::driver
