// A test suite whose tests share one varnlite: started before the suite's first test and stopped
// after its last. A suite that needs server options hides SetUpTestSuite with its own, which calls
// startServer with them. VarnliteDbSuite gives each test a handle on it through the access layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "varn/sql/sql.h"
#include "varn/varn.h"
#include "varnlite_process.h"

namespace varn::testing {

class VarnliteSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() { startServer({}); }
  static void TearDownTestSuite() { server_.reset(); }

 protected:
  static void startServer(std::vector<std::string> args) {
    server_ = std::make_unique<VarnliteProcess>(VarnliteProcess::start(std::move(args)));
  }
  void SetUp() override { ASSERT_TRUE(server_->running()) << server_->failure(); }

  // A DSN for the suite's server that reads no service file, with optional `a=1&b=2` options.
  static std::string dsn(const std::string& options = {}) {
    std::string text = "varn://SYSDBA:SYSDBA@" + server_->host() + ":" +
                       std::to_string(server_->port()) + "?svcConfPath=/nonexistent";
    if (!options.empty()) text += "&" + options;
    return text;
  }

  static inline std::unique_ptr<VarnliteProcess> server_;
};

// A VarnliteSuite whose every test starts with `db_` open on the suite's server.
class VarnliteDbSuite : public VarnliteSuite {
 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(driver::ensureRegistered().ok());
    auto opened = sql::open("varn", dsn());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    db_.emplace(std::move(opened).value());
  }

  std::optional<sql::DB> db_;
};

}  // namespace varn::testing
