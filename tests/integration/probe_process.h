// Runs the real programs (varn-probe, varnsql) for integration tests and collects what they did.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace varn::testing {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal number
  std::string out, err;
  std::vector<std::string> filesLeft;  // what the probe left in its working directory
  std::chrono::steady_clock::duration elapsed{};
};

// A new empty directory under the system's temporary directory.
std::filesystem::path freshDir(const char* what);

// The caller's environment without TZ, the locale settings and VARN_PASSWORD, with TZ=UTC,
// plus `extraEnv` ("NAME=value", replacing a variable of the same name).
std::vector<std::string> testEnvironment(const std::vector<std::string>& extraEnv);

// Runs `program` with `args` in an empty working directory, in the test environment, with
// `input` on its standard input and no controlling terminal.
Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv = {}, const std::string& input = {});

// runProgram for varn-probe.
Outcome runProbe(const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv = {});

// A program run in the background with `env` as its whole environment and its output in `log`,
// ended with SIGTERM when stopped or destroyed.
class Background {
 public:
  Background(std::vector<std::string> argv, std::vector<std::string> env,
             const std::filesystem::path& log);
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() { stop(); }
  void signal(int s) const;
  // The exit status, or 128 + signal.
  int stop();

 private:
  int pid_ = -1;
};

}  // namespace varn::testing
