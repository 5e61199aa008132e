// One varnlite and one private ODBC configuration (odbcinst.ini naming the built driver, odbc.ini
// with a data source for that server) per test suite, and a runner for the client programs that
// use them through the real unixODBC driver manager.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/varnlite_process.h"

namespace varn::testing {

struct ClientRun {
  int status = -1;     // the exit status, 128 + signal when killed
  std::string output;  // standard output and error together
};

class OdbcSuite : public ::testing::Test {
 public:
  static constexpr const char* kDsn = "varntest";
  static constexpr const char* kPassword = "SYSDBA";

  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // DRIVER=...;SERVER=...;PORT=...;UID=...;PWD=... for this suite's server.
  static std::string connectionString();
  // Runs `argv` with the suite's ODBC configuration in its environment (and `env` added), with
  // `input` on standard input.
  static ClientRun run(const std::vector<std::string>& argv, const std::string& input = {},
                       const std::map<std::string, std::string>& env = {});
  static const std::filesystem::path& dir() { return dir_; }
  static const VarnliteProcess& server() { return *server_; }

 protected:
  void SetUp() override {
    ASSERT_TRUE(server_ && server_->running()) << (server_ ? server_->failure() : "no server");
  }

 private:
  static inline std::unique_ptr<VarnliteProcess> server_;
  static inline std::filesystem::path dir_;
};

}  // namespace varn::testing
