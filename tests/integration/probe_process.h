// Runs the real varn-probe binary for integration tests and collects what it did.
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

// Runs the probe with `args` in an empty working directory, with TZ=UTC and without the
// caller's locale settings and VARN_PASSWORD, plus `extraEnv` ("NAME=value").
Outcome runProbe(const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv = {});

}  // namespace varn::testing
