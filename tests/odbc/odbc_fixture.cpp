/*
 * Starts one server and writes a private ODBC configuration for a test suite, then runs client
 * programs against them as child processes. SetUpTestSuite has to come first, because the
 * connection string and the child's environment are built from the server and directory it keeps
 * in static members. A run passes input and output through files in that directory, so the parent
 * has no pipes to drain and can simply wait for the child.
 */
#include "tests/odbc/odbc_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace varn::testing {

namespace fs = std::filesystem;

void OdbcSuite::SetUpTestSuite() {
  server_ = std::make_unique<VarnliteProcess>(VarnliteProcess::start());
  char pattern[] = "/tmp/varn-odbc-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
  // array.
  dir_ = ::mkdtemp(pattern);
  std::ofstream(dir_ / "odbcinst.ini") << "[Varn]\nDescription = Varn ODBC driver (build tree)\n"
                                       << "Driver = " << VARN_ODBC_DRIVER << "\n";
  std::ofstream(dir_ / "odbc.ini")
      << "[" << kDsn << "]\nDriver = Varn\nServer = " << server_->host()
      << "\nPort = " << server_->port() << "\nUID = SYSDBA\nPWD = " << kPassword << "\n";
}

void OdbcSuite::TearDownTestSuite() {
  server_.reset();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string OdbcSuite::connectionString() {
  return "DRIVER=Varn;SERVER=" + server_->host() + ";PORT=" + std::to_string(server_->port()) +
         ";UID=SYSDBA;PWD=" + kPassword;
}

ClientRun OdbcSuite::run(const std::vector<std::string>& argv, const std::string& input,
                         const std::map<std::string, std::string>& env) {
  // Later assignments replace earlier ones: inherited variables first, then the suite's, then env,
  // so the caller wins.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string item = *e;
    const auto eq = item.find('=');
    // Only the first equals sign splits, so A=b=c gives A the value b=c.
    if (eq != std::string::npos) vars[item.substr(0, eq)] = item.substr(eq + 1);
  }
  vars["ODBCSYSINI"] = dir_.string();
  vars["ODBCINI"] = (dir_ / "odbc.ini").string();
  vars["VARN_ODBC_CONNECT"] = connectionString();
  vars["VARN_ODBC_DSN"] = kDsn;
  if (std::string preload = VARN_ODBC_PRELOAD; !preload.empty()) {
    vars["LD_PRELOAD"] = preload;
    // The interpreters' own allocations are not the driver's to answer for.
    vars["ASAN_OPTIONS"] = "detect_leaks=0";
  }
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> envText;
  for (const auto& [k, v] : vars) envText.push_back(k + "=" + v);

  const fs::path in = dir_ / "stdin.txt";
  const fs::path out = dir_ / "output.txt";
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // fork.
  std::ofstream(in, std::ios::binary) << input;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int inFd = ::open(in.c_str(), O_RDONLY);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(outFd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ClientRun r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by signal 11 reports 139; 127 means execve failed.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream read(out, std::ios::binary);
  std::stringstream text;
  text << read.rdbuf();
  r.output = text.str();
  return r;
}

}  // namespace varn::testing
