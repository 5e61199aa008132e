/*
 * Runs the members as child processes over one database file in a new temporary directory. start()
 * fills in each member's arguments and passes them to launch(), which adds the port the process
 * was given, so restart() can use the same list again and come back at the same address. A failure
 * ends start() early with the reason in failure_, so callers have to read failure() before
 * touching a member.
 */
#include "varnlite_cluster.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

namespace varn::testing {

std::unique_ptr<VarnliteCluster> VarnliteCluster::start(std::size_t standbys,
                                                        std::vector<std::string> extraArgs) {
  std::unique_ptr<VarnliteCluster> c(new VarnliteCluster());
  std::string pattern =
      (std::filesystem::temp_directory_path() / "varnlite-cluster-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the path of the directory
  // made.
  if (::mkdtemp(pattern.data()) == nullptr) {
    c->failure_ = "cannot make a directory for the shared database";
    return c;
  }
  c->dir_ = pattern;
  const std::string database = c->databaseFile();
  // Sized once, so references to members stay valid. Members that start() did not reach have a
  // null process.
  c->members_.resize(standbys + 1);
  // Standbys first: the primary announces their ports.
  std::vector<std::string> primaryArgs = {"--server-mode", "PRIMARY", "--instance-name", "PRIMARY"};
  for (std::size_t i = 1; i <= standbys; ++i) {
    Member& m = c->members_[i];
    m.args = {"--server-mode", "STANDBY", "--instance-name", "STANDBY" + std::to_string(i)};
    m.args.insert(m.args.end(), {"--database", database});
    m.args.insert(m.args.end(), extraArgs.begin(), extraArgs.end());
    if (!c->launch(m)) return c;
    primaryArgs.insert(primaryArgs.end(), {"--standby", c->address(i)});
  }
  Member& primary = c->members_[kPrimary];
  primary.args = std::move(primaryArgs);
  primary.args.insert(primary.args.end(), {"--database", database});
  primary.args.insert(primary.args.end(), extraArgs.begin(), extraArgs.end());
  c->launch(primary);
  return c;
}

VarnliteCluster::~VarnliteCluster() {
  // The processes have to end before the files they hold open are removed.
  members_.clear();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool VarnliteCluster::launch(Member& m) {
  m.process = std::make_unique<VarnliteProcess>(VarnliteProcess::start(m.args));
  if (!m.process->running()) {
    failure_ = m.process->failure();
    return false;
  }
  // A restart keeps the port the first start was given.
  if (std::find(m.args.begin(), m.args.end(), "--port") == m.args.end()) {
    m.args.insert(m.args.end(), {"--port", std::to_string(m.process->port())});
  }
  return true;
}

std::string VarnliteCluster::instanceName(std::size_t i) const {
  return i == kPrimary ? "PRIMARY" : "STANDBY" + std::to_string(i);
}

std::string VarnliteCluster::address(std::size_t i) const {
  return member(i).host() + ":" + std::to_string(member(i).port());
}

void VarnliteCluster::kill(std::size_t i) {
  members_[i].process->stop(SIGKILL);
}

bool VarnliteCluster::restart(std::size_t i, const std::vector<std::string>& extraArgs) {
  Member& m = members_[i];
  const std::vector<std::string> kept = m.args;
  m.args.insert(m.args.end(), extraArgs.begin(), extraArgs.end());
  const bool started = launch(m);
  // The extra arguments apply to one start only; the port is already in the kept list from the
  // first start.
  m.args = kept;
  return started;
}

}  // namespace varn::testing
