// The check after a run, by a reader of its own: SQLite opened directly on the database file,
// with every server stopped, against what the clients were told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workload.h"

namespace varn::chaos {

struct Verdict {
  std::int64_t acknowledged = 0;
  std::int64_t failed = 0;
  std::int64_t unknown = 0;
  std::int64_t unknownPresent = 0;  // outcome unknown and found: it did run
  std::int64_t lost = 0;            // acknowledged, absent
  std::int64_t doubled = 0;         // any write found more than once
  std::int64_t failedPresent = 0;   // reported failed (not unknown), yet there
  std::int64_t strangers = 0;       // rows no client wrote
  std::int64_t tornAccounts = 0;    // balances that do not match the transfers found
  std::string failure;              // the file could not be read

  bool clean() const {
    return failure.empty() && lost == 0 && doubled == 0 && failedPresent == 0 && strangers == 0 &&
           tornAccounts == 0;
  }
};

Verdict checkDatabase(const std::string& file, const std::vector<WriteRecord>& writes);

}  // namespace varn::chaos
