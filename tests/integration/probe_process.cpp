/*
 * Starts child programs with fork and execve and turns what they did into values a test can
 * compare. runProgram waits for its child: it lays out two fresh directories, feeds standard input
 * from a file, catches both output streams in files, then reads them back and deletes the
 * directories. Background leaves its child running until stop, which sends SIGTERM and reaps it.
 * Both report an end by signal as 128 plus the signal number.
 */
#include "probe_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string_view>

#include "varnlite_process.h"

extern char** environ;

namespace varn::testing {

namespace fs = std::filesystem;

fs::path freshDir(const char* what) {
  static std::atomic<int> counter{0};
  // The process id keeps test programs running side by side apart, and the counter does so for
  // calls within one process. A directory left by an earlier process with the same id is cleared
  // below.
  fs::path dir = fs::temp_directory_path() / ("probe-run-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(counter++) + "-" + what);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> testEnvironment(const std::vector<std::string>& extraEnv) {
  auto named = [](std::string_view v, std::string_view entry) {
    // Compares up to and including the '=', so TZ=UTC and TZ=CET match while LC=x and LC_ALL=x do
    // not.
    return v.substr(0, v.find('=') + 1) == entry.substr(0, entry.find('=') + 1);
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    if (v.starts_with("TZ=") || v.starts_with("LC_") || v.starts_with("LANG") ||
        v.starts_with("VARN_PASSWORD=")) {
      continue;
    }
    bool replaced = false;
    for (const std::string& x : extraEnv) replaced = replaced || named(v, x);
    if (!replaced) env.emplace_back(v);
  }
  env.emplace_back("TZ=UTC");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  return env;
}

Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv, const std::string& input) {
  const fs::path work = freshDir("cwd");
  const fs::path streams = freshDir("streams");
  std::vector<std::string> env = testEnvironment(extraEnv);

  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string inPath = (streams / "in").string(), outPath = (streams / "out").string(),
                    errPath = (streams / "err").string();
  // The temporary stream is closed at the end of this statement, so the whole input is in the file
  // before the child opens it.
  std::ofstream(inPath, std::ios::binary) << input;

  Outcome o;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A session of its own: no terminal to ask for a password on.
    ::setsid();
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed setup step or a failed execve ends the child with 127, which the parent reports
    // like an exit status of the program.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(work.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int raw = 0;
  if (pid > 0 && ::waitpid(pid, &raw, 0) == pid) {
    // Exit code 3 gives 3, and an end by signal 9 gives 137. If fork or waitpid fails, status
    // keeps its initial -1.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  o.elapsed = std::chrono::steady_clock::now() - start;
  o.out = readFile(outPath);
  o.err = readFile(errPath);
  for (const auto& entry : fs::directory_iterator(work)) {
    o.filesLeft.push_back(entry.path().filename().string());
  }
  fs::remove_all(work);
  fs::remove_all(streams);
  return o;
}

Outcome runProbe(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  return runProgram(VARN_PROBE_PATH, args, extraEnv);
}

Background::Background(std::vector<std::string> argv, std::vector<std::string> env,
                       const fs::path& log) {
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    std::freopen(log.c_str(), "w", stdout);
    std::freopen(log.c_str(), "a", stderr);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
}

void Background::signal(int s) const {
  ::kill(pid_, s);
}

int Background::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Forgetting the pid makes a later stop, such as the destructor's, return -1 instead of
  // signalling a process that may have got the number since.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace varn::testing
