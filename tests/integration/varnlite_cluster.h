// A primary varnlite and its standbys for integration tests: separate processes on one database
// file (WAL), so a standby reads what the primary wrote. Each is named by its instance name
// (PRIMARY, STANDBY1, ...), which `SELECT INSTANCE_NAME FROM V$INSTANCE` answers, so a test sees
// which server ran a statement. Any member can be killed and restarted on its port.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "varn/sql/sql.h"
#include "varn/varn.h"
#include "varnlite_process.h"

namespace varn::testing {

class VarnliteCluster {
 public:
  // Starts `standbys` standbys, then the primary announcing them. `extraArgs` go to every member.
  static std::unique_ptr<VarnliteCluster> start(std::size_t standbys,
                                                std::vector<std::string> extraArgs = {});
  VarnliteCluster(const VarnliteCluster&) = delete;
  VarnliteCluster& operator=(const VarnliteCluster&) = delete;
  ~VarnliteCluster();  // stops every member and removes the database

  // Empty when every member started; else why one did not.
  const std::string& failure() const { return failure_; }

  // Member 0 is the primary, 1 to n the standbys.
  static constexpr std::size_t kPrimary = 0;
  std::size_t size() const { return members_.size(); }
  const VarnliteProcess& member(std::size_t i) const { return *members_[i].process; }
  std::string instanceName(std::size_t i) const;
  // "HOST:PORT" of a member, which stays the same across restarts.
  std::string address(std::size_t i) const;

  // The database file the members share.
  std::string databaseFile() const { return dir_ + "/shared.db"; }

  // Kills a member at once (SIGKILL): its sessions end without a goodbye.
  void kill(std::size_t i);
  // Starts a stopped member again on its port, with `extraArgs` for this start only; false (and
  // `failure()`) when it cannot.
  bool restart(std::size_t i, const std::vector<std::string>& extraArgs = {});

 private:
  struct Member {
    std::vector<std::string> args;
    std::unique_ptr<VarnliteProcess> process;
  };
  VarnliteCluster() = default;
  bool launch(Member& m);

  std::string dir_;
  std::vector<Member> members_;
  std::string failure_;
};

// A test suite whose tests share one cluster of a primary and `Standbys` standbys: started before
// the suite's first test and stopped after its last.
template <std::size_t Standbys>
class VarnliteClusterSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    cluster_ = VarnliteCluster::start(Standbys);
  }
  static void TearDownTestSuite() { cluster_.reset(); }

 protected:
  void SetUp() override {
    ASSERT_TRUE(cluster_->failure().empty()) << cluster_->failure();
    ASSERT_TRUE(driver::ensureRegistered().ok());
  }

  // The instance name of the member that ran a statement on `on`, or the error.
  static constexpr const char* kWhoAnswers = "SELECT INSTANCE_NAME FROM V$INSTANCE";
  static std::string whoAnswers(const sql::Querier& on) {
    std::string name;
    Status st = on.queryRow(kWhoAnswers).scan(name);
    return st.ok() ? name : "error: " + st.error().message();
  }

  static inline std::unique_ptr<VarnliteCluster> cluster_;
};

}  // namespace varn::testing
