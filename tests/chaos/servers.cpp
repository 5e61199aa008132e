/*
 * Runs a server binary as a child process and steers it by signals. A start forks, sends the
 * child's output to files and polls the stdout file until a port can be read there; that port
 * serves the address and later starts. pid_ is what the other methods go by: positive while a
 * child is held, -1 once it is reaped.
 */
#include "servers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace varn::chaos {
namespace {

// A path that cannot be opened gives an empty string, so start() polls again and figures() keeps
// its zeros.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Server::Server(std::string binary, std::string logDir, std::string name,
               std::vector<std::string> args)
    : binary_(std::move(binary)),
      logDir_(std::move(logDir)),
      name_(std::move(name)),
      args_(std::move(args)) {}

Server::~Server() {
  if (running()) stop(SIGKILL);
}

bool Server::start(const std::vector<std::string>& extra) {
  // port_ is 0 until a start has succeeded, and from then on the port read below.
  std::vector<std::string> args = {binary_, "--port", std::to_string(port_)};
  args.insert(args.end(), args_.begin(), args_.end());
  args.insert(args.end(), extra.begin(), extra.end());
  // Each start has its own output file, so the listening line read is this start's.
  const std::string out = logDir_ + "/" + name_ + "." + std::to_string(++starts_) + ".out";
  const std::string err = logDir_ + "/" + name_ + ".log";
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change before execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    failure_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    // A runner that is killed (a test's time limit) takes its servers with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (o < 0 || e < 0) ::_exit(126);
    ::dup2(o, STDOUT_FILENO);
    ::dup2(e, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  // A sanitized server on a loaded machine takes a while to open its database.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < giveUp) {
    const std::string text = readAll(out);
    if (auto at = text.find("listening on "); at != std::string::npos) {
      if (auto colon = text.rfind(':'); colon != std::string::npos && colon > at) {
        port_ = static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1)));
        return true;
      }
    }
    int status = 0;
    // WNOHANG returns 0 while the child runs. Its pid means it has exited and is now reaped, so
    // pid_ must be cleared before anything signals that number again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = name_ + " exited at start; see " + err;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop(SIGKILL);
  failure_ = name_ + " did not start listening; see " + err;
  return false;
}

// The wait has no time limit, so the signal has to be one that ends the process.
void Server::stop(int signal) {
  if (!running()) return;
  ::kill(pid_, SIGCONT);  // a stalled process must run to die of SIGTERM
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void Server::pause() {
  if (running()) ::kill(pid_, SIGSTOP);
}

void Server::resume() {
  if (running()) ::kill(pid_, SIGCONT);
}

ProcessFigures Server::figures() const {
  ProcessFigures f;
  if (!running()) return f;
  std::istringstream status(readAll("/proc/" + std::to_string(pid_) + "/status"));
  std::string key;
  while (status >> key) {
    // In "VmRSS: 2048 kB" the number follows its key; "kB" is then read as a key and matches
    // nothing.
    if (key == "VmRSS:") status >> f.rssKiB;
    if (key == "Threads:") status >> f.threads;
  }
  return f;
}

}  // namespace varn::chaos
