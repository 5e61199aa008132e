// The probe's checks: open the server, run the catalogue queries with their fallbacks, and gather
// what they found. Kept apart from main() so that tests can run them against a fake driver.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "probe/connect.h"
#include "probe/metrics.h"
#include "probe/options.h"
#include "probe/queries.h"
#include "probe/report.h"
#include "varn/context.h"
#include "varn/result.h"
#include "varn/sql/sql.h"

namespace varn::probe {

// What the checks reach the server through; tests put a scripted driver in its place.
struct Environment {
  std::function<Result<sql::DB>(const Options&)> open = openServer;
  std::function<sql::Time()> now = sql::Time::now;
};

// Opens the server, runs the catalogue queries with their fallbacks under `ctx`, and reports what
// it found. `options.password` holds the password to log in with.
Report check(const Options& options, const Context& ctx, const Environment& env = {});

// The default battery after the ping: statistics freshness, case sensitivity, character set,
// sessions and, unless `tablespace` (normalised) is empty, the tablespace's size, use and
// auto-extension.
void runBattery(const sql::DB& db, const Context& ctx, const sql::Time& now,
                const std::string& tablespace, Measurements& values);

// The battery's figures as gauges: sessions, the session limit, the statistics' age and the
// tablespace's size and use; the unknown ones left out.
std::vector<Sample> batterySamples(const Measurements& values, const sql::Time& checkedAt,
                                   const std::string& tablespace);

// The first text whose single column scans: its value trimmed, or "N/A" for NULL or blank.
// "all sql failed" when none scans.
Result<std::string> firstString(const sql::DB& db, const Context& ctx,
                                std::span<const std::string_view> sqls,
                                const std::vector<sql::Value>& args = {});
// The same for a number; NULL is 0.
Result<double> firstFloat(const sql::DB& db, const Context& ctx,
                          std::span<const std::string_view> sqls,
                          const std::vector<sql::Value>& args = {});

}  // namespace varn::probe
