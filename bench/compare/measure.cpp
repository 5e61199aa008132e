#include "bench/compare/measure.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "bench/alloc_counter.h"

extern char** environ;

namespace varn::bench {
namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpuOf(const rusage& usage) {
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double processCpu() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpuOf(usage);
}

// User + system time of another process and of the children it has reaped (so a PostgreSQL
// postmaster counts its ended backends), from /proc; -1 when it cannot be read.
double otherProcessCpu(pid_t pid) {
  if (pid <= 0) return -1;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The command name may hold blanks; the fields counted here follow its closing parenthesis.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 17 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stoll(field);  // utime, stime, cutime, cstime
  }
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Error failure(const std::string& what) {
  return Error::of(ErrorKind::Other, what + ": " + std::strerror(errno));
}

}  // namespace

Stopwatch::Stopwatch(pid_t server)
    : server_(server),
      start_(std::chrono::steady_clock::now()),
      cpuStart_(processCpu()),
      serverCpuStart_(otherProcessCpu(server)),
      heapStart_(liveHeapBytes()) {
  resetPeakHeap();
}

Sample Stopwatch::stop(std::int64_t operations) const {
  Sample sample;
  sample.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  sample.cpuSeconds = processCpu() - cpuStart_;
  const double serverCpu = otherProcessCpu(server_);
  if (serverCpuStart_ >= 0 && serverCpu >= 0) sample.serverCpuSeconds = serverCpu - serverCpuStart_;
  sample.peakBytes = peakHeapBytes() - heapStart_;
  sample.operations = operations;
  return sample;
}

// The peak resident set that wait4 reports for a spawned child starts from its parent's, since
// the kernel takes the size of the image an exec replaces; GNU time forks from a tiny image, so
// the peak it reports is the program's own.
constexpr const char* kTimeProgram = "/usr/bin/time";

// Where GNU time writes the peak (kilobytes); removed with this object.
class PeakFile {
 public:
  PeakFile() {
    char path[] = "/tmp/varn-compare-peak.XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return;
    ::close(fd);
    path_ = path;
  }
  ~PeakFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  PeakFile(const PeakFile&) = delete;
  PeakFile& operator=(const PeakFile&) = delete;

  const std::string& path() const { return path_; }
  // -1 when nothing could be read.
  std::int64_t bytes() const {
    std::ifstream in(path_);
    std::int64_t kilobytes = -1;
    return in >> kilobytes ? kilobytes * 1024 : -1;
  }

 private:
  std::string path_;
};

Result<ChildRun> runChild(const std::vector<std::string>& program) {
  std::vector<std::string> argv;
  std::optional<PeakFile> peak;
  if (::access(kTimeProgram, X_OK) == 0) {
    peak.emplace();
    if (peak->path().empty()) return failure("temporary file");
    argv = {kTimeProgram, "-f", "%M", "-o", peak->path()};
  }
  argv.insert(argv.end(), program.begin(), program.end());
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return failure("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    errno = spawned;
    return failure("cannot start " + argv[0]);
  }
  ChildRun run;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
    if (n > 0) {
      run.out.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return failure("wait for " + argv[0]);
  }
  run.sample.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.sample.cpuSeconds = cpuOf(usage);
  run.sample.peakBytes = peak ? peak->bytes() : -1;
  run.sample.operations = 1;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace varn::bench
