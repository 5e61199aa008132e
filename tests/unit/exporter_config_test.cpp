// The exporter's configuration file: what it takes, and each mistake refused with where it is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "exporter/config.h"

namespace varn::exporter {
namespace {

class ExporterConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("exporter-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    password_ = (dir_ / "pw").string();
    std::ofstream(password_) << "secret\n";
    ::chmod(password_.c_str(), 0600);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // `body` with PW standing for a password file others cannot read.
  Result<Config> load(std::string body, mode_t mode = 0600) {
    for (std::size_t at; (at = body.find("PW")) != std::string::npos;) {
      body.replace(at, 2, password_);
    }
    const auto path = (dir_ / "c.yml").string();
    std::ofstream(path, std::ios::trunc) << body;
    ::chmod(path.c_str(), mode);
    return loadConfig(path);
  }
  std::filesystem::path dir_;
  std::string password_;
};

constexpr const char* kModule = "modules:\n  m:\n    checks: [battery, version]\n";

TEST_F(ExporterConfigTest, TakesEverySetting) {
  ::setenv("EXPORTER_TEST_SECRET", "from-env", 1);
  auto c = load(std::string("listen: '[::1]:0'\ndefault_target: 'db:5236'\n"
                            "default_timeout_seconds: 5\ntimeout_margin_seconds: 0.2\n"
                            "max_timeout_seconds: 20\nmax_concurrent_scrapes: 8\n"
                            "max_concurrent_per_target: 2\n") +
                "modules:\n  m:\n    checks: [battery, query]\n    tablespace: ' main '\n"
                "    long_running_seconds: 30\n"
                "    queries: [{name: q, sql: 'SELECT 1'}]\n  n:\n    checks: [version]\n"
                "targets:\n  'db:5236':\n    user: MON\n    password_file: PW\n    module: n\n"
                "  '[::1]:5237':\n    password_env: EXPORTER_TEST_SECRET\n");
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->listenHost, "::1");
  EXPECT_EQ(c->listenPort, 0);
  EXPECT_EQ(c->defaultTarget, "db:5236");
  EXPECT_EQ(c->defaultTimeoutSeconds, 5);
  EXPECT_EQ(c->timeoutMarginSeconds, 0.2);
  EXPECT_EQ(c->maxConcurrentScrapes, 8);
  EXPECT_EQ(c->maxConcurrentPerTarget, 2);
  const Module& m = c->modules.at("m");
  EXPECT_EQ(m.checks, (std::vector<std::string>{"battery", "query"}));
  EXPECT_EQ(m.settings.tablespace, "MAIN");
  EXPECT_EQ(m.settings.longRunningSeconds, 30);
  ASSERT_EQ(m.settings.queries.size(), 1u);
  EXPECT_EQ(m.settings.queries[0].sql, "SELECT 1");
  const Target& db = c->targets.at("db:5236");
  EXPECT_EQ(db.host, "db");
  EXPECT_EQ(db.port, 5236);
  EXPECT_EQ(db.user, "MON");
  EXPECT_EQ(db.password, "secret");
  EXPECT_EQ(db.module, "n");
  const Target& v6 = c->targets.at("[::1]:5237");
  EXPECT_EQ(v6.host, "::1");
  EXPECT_EQ(v6.password, "from-env");
  EXPECT_EQ(v6.module, "m");  // the first module
  ::unsetenv("EXPORTER_TEST_SECRET");
}

TEST_F(ExporterConfigTest, MistakesAreRefusedWithTheirLine) {
  const std::string target = "targets:\n  'db:5236':\n    password_file: PW\n";
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"listen: x\n" + std::string(kModule) + target, "line 1: \"x\" is not HOST:PORT"},
      {"listen: 'a:70000'\n" + std::string(kModule) + target, "is not HOST:PORT"},
      {"listne: 'a:1'\n" + std::string(kModule) + target, "line 1: unknown key \"listne\""},
      {"max_concurrent_scrapes: 0\n" + std::string(kModule) + target,
       "max_concurrent_scrapes is not a whole number from 1 to 4096"},
      {"timeout_margin_seconds: soon\n" + std::string(kModule) + target,
       "timeout_margin_seconds is not a number"},
      {target, "at least one module is needed"},
      {"modules:\n  m:\n    checks: [battery, lag]\n" + target,
       "line 3: module m: unknown check \"lag\""},
      {"modules:\n  m:\n    checks: []\n" + target, "module m needs a list of checks"},
      {"modules:\n  m:\n    checks: [query]\n" + target,
       "the check query and a list of queries go together"},
      {"modules:\n  m:\n    checks: [query]\n    queries: [{name: a, sql: x}, {name: a, sql: "
       "y}]\n" +
           target,
       "query name \"a\" empty or repeated"},
      {std::string(kModule) + "targets:\n  'db:5236':\n    user: X\n",
       "target db:5236 needs password_file or password_env"},
      {std::string(kModule) + "targets:\n  'db:5236':\n    password: x\n",
       "unknown key \"password\" in target db:5236"},
      {std::string(kModule) + "targets:\n  'db:5236':\n    password_env: EXPORTER_TEST_UNSET\n",
       "environment variable EXPORTER_TEST_UNSET is not set"},
      {std::string(kModule) + "targets:\n  'db/x:5236':\n    password_file: PW\n",
       "a host name holds only"},
      {std::string(kModule) + "targets:\n  '::1:5236':\n    password_file: PW\n",
       "is not HOST:PORT"},
      {std::string(kModule) + "targets:\n  'db:5236':\n    password_file: PW\n    module: z\n",
       "target db:5236: no module \"z\""},
      {"default_target: 'other:1'\n" + std::string(kModule) + target,
       "default_target \"other:1\" is not among the targets"},
      {std::string(kModule) + target + "  [\n", "config "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto loaded = load(c.body);
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().message().find(c.error), std::string::npos)
        << loaded.error().message();
    EXPECT_EQ(loaded.error().message().find("secret"), std::string::npos);
  }
}

// The file names the password files, so others may neither read nor change it; a password file
// others can read is refused as the probe refuses it.
TEST_F(ExporterConfigTest, FilesOthersCanReachAreRefused) {
  const std::string body = std::string(kModule) + "targets:\n  'db:5236':\n    password_file: PW\n";
  for (mode_t mode : {0644, 0602, 0604}) {
    auto loaded = load(body, mode);
    ASSERT_FALSE(loaded.ok()) << mode;
    EXPECT_NE(loaded.error().message().find("readable or writable by others"), std::string::npos);
  }
  EXPECT_TRUE(load(body, 0640).ok());
  ::chmod(password_.c_str(), 0644);
  auto loaded = load(body);
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().message().find("readable by others (mode 0644)"), std::string::npos);
  EXPECT_FALSE(loadConfig((dir_ / "missing.yml").string()).ok());
  EXPECT_FALSE(loadConfig(dir_.string()).ok());
}

}  // namespace
}  // namespace varn::exporter
