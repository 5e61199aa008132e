#include "probe_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "varnlite_process.h"

extern char** environ;

namespace varn::testing {

namespace fs = std::filesystem;

fs::path freshDir(const char* what) {
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() / ("probe-run-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(counter++) + "-" + what);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

Outcome runProbe(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  const fs::path work = freshDir("cwd");
  const fs::path streams = freshDir("streams");
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    if (v.starts_with("TZ=") || v.starts_with("LC_") || v.starts_with("LANG") ||
        v.starts_with("VARN_PASSWORD=")) {
      continue;
    }
    env.emplace_back(v);
  }
  env.emplace_back("TZ=UTC");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());

  std::vector<std::string> argvText = {VARN_PROBE_PATH};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string outPath = (streams / "out").string(), errPath = (streams / "err").string();

  Outcome o;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(work.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(VARN_PROBE_PATH, argv.data(), envp.data());
    ::_exit(127);
  }
  int raw = 0;
  if (pid > 0 && ::waitpid(pid, &raw, 0) == pid) {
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

}  // namespace varn::testing
