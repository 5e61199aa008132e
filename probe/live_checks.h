// The checks beyond the default battery, each named so that the probe's -checks and the
// exporter's modules can pick them: standby archive lag, long-running statements, sessions idle in
// a transaction, sessions by state, server version and uptime, and custom queries. Each runs on
// its own; one that fails leaves the others' figures standing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "probe/metrics.h"
#include "varn/context.h"
#include "varn/sql/sql.h"

namespace varn::probe {

// A query an operator configured: one row, its first column a number.
struct CustomQuery {
  std::string name;  // the value of the `query` label
  std::string sql;
};

struct CheckSettings {
  double longRunningSeconds = 300;  // a statement running longer counts as long-running
  std::string tablespace;           // the battery's tablespace, normalised
  std::vector<CustomQuery> queries;
};

struct CheckOutcome {
  std::string check;  // the `check` label: the check's name, "query:NAME" for a custom query
  std::optional<std::string> error;  // empty when the check's figures were all read
  bool unavailable = false;          // the server does not serve what the check reads
  bool unreachable = false;          // the server could not be reached for it
  double seconds = 0;
  std::vector<Sample> samples;
};

// Every name -checks and a module may give, in the order the checks run.
std::span<const std::string_view> checkNames();
// Whether `name` is one of checkNames().
bool isCheckName(std::string_view name);

// Runs the checks named (custom queries as the one name "query", each query its own outcome).
// A check whose failure a ping confirms as the server gone is marked unreachable, and those after
// it are reported unreachable without reaching for the server again. `now` ages the sessions.
std::vector<CheckOutcome> runChecks(std::span<const std::string> names, const sql::DB& db,
                                    const Context& ctx, const CheckSettings& settings,
                                    const sql::Time& now);

// The outcomes runChecks would give, each failed with `why` and marked unreachable, for a server
// that could not be reached at all.
std::vector<CheckOutcome> unreachableChecks(std::span<const std::string> names,
                                            const CheckSettings& settings, const std::string& why);

// varn_check_success and varn_check_duration_seconds of each outcome, then its own samples.
std::vector<Sample> checkSamples(const std::vector<CheckOutcome>& outcomes);

}  // namespace varn::probe
