/*
 * Runs the named checks one after another and turns what they read into samples. plan() expands
 * the names into an ordered list; runChecks() times each entry and calls either customQuery() or
 * run(), which picks the check function by name. A check function hands back a Found, and
 * runChecks() sorts its error into unreachable, unavailable or a plain failure. Once an outcome is
 * unreachable, the rest are filled in without a query. Ages are measured from the caller's `now`,
 * so the checks share one reference time. checkSamples() flattens the outcomes for output.
 */
#include "probe/live_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "driver/util/strings.h"
#include "probe/checks.h"
#include "probe/queries.h"

namespace varn::probe {

namespace {

using Clock = std::chrono::steady_clock;

// The order here is the order of running. A new name also needs its own branch in run(), which
// takes a name it does not test for as uptime; "query" needs none, because plan() replaces it with
// the configured queries.
constexpr std::array<std::string_view, 8> kCheckNames = {
    "battery",        "archive", "statements", "transactions",
    "session_states", "version", "uptime",     "query"};

// What one check found, or why it found nothing.
struct Found {
  std::vector<Sample> samples;
  // When set, runChecks() drops the samples, so a check reports its figures whole or not at all.
  std::optional<Error> error;
};

// Subtracts whole seconds and nanoseconds apart, so the nanosecond part may be negative: from 8 s
// 900000000 ns to 10 s 200000000 ns is 2 - 0.7 = 1.3. The result is negative when `then` is later
// than `now`.
double secondsBetween(const sql::Time& then, const sql::Time& now) {
  return static_cast<double>(now.unixSeconds - then.unixSeconds) +
         (static_cast<double>(now.nanos) - static_cast<double>(then.nanos)) / 1e9;
}

// Ages of the statements the query's only column times, from `now`; NULL times are skipped.
Result<std::vector<double>> ages(const sql::DB& db, const Context& ctx, std::string_view sql,
                                 const sql::Time& now) {
  VARN_ASSIGN_OR_RETURN(sql::Rows rows, db.query(ctx, sql));
  std::vector<double> out;
  while (rows.next()) {
    std::optional<sql::Time> started;
    VARN_TRY(rows.scan(started));
    // A start later than `now` would give a negative age; it counts as 0.
    if (started) out.push_back(std::max(secondsBetween(*started, now), 0.0));
  }
  // The loop also ends when reading breaks off. Without this test a partial list would pass for
  // the full one.
  if (auto error = rows.err()) return *error;
  return out;
}

// One pass over the rows counts destinations and keeps the largest lag. No rows is a success with
// three zeros, not an error.
Found archive(const sql::DB& db, const Context& ctx) {
  auto rows = db.query(ctx, queries::live::kArchive);
  if (!rows.ok()) return {{}, rows.error()};
  double destinations = 0, invalid = 0, lag = 0;
  while (rows->next()) {
    std::optional<std::string> status;
    std::optional<double> seconds;
    if (Status s = rows->scan(status, seconds); !s.ok()) return {{}, s.error()};
    ++destinations;
    // A NULL status counts as invalid. Surrounding blanks are ignored but case is not, so "valid"
    // would count as invalid too.
    if (!status || trim(*status) != "VALID") ++invalid;
    // A NULL lag leaves the maximum as it is, though its destination is still counted.
    lag = std::max(lag, seconds.value_or(0));
  }
  if (auto error = rows->err()) return {{}, *error};
  return {{{"varn_archive_destinations", "Standby archive destinations.", {}, destinations},
           {"varn_archive_destinations_invalid",
            "Archive destinations whose status is not VALID.",
            {},
            invalid},
           {"varn_archive_lag_seconds",
            "The largest archive lag of the standby destinations.",
            {},
            lag}},
          std::nullopt};
}

Found longRunning(const sql::DB& db, const Context& ctx, double thresholdSeconds,
                  const sql::Time& now) {
  auto running = ages(db, ctx, queries::live::kActiveStatements, now);
  if (!running.ok()) return {{}, running.error()};
  // The comparison is strict: with a threshold of 300, ages of 12, 300 and 301 give a count of 1.
  const auto longer = std::count_if(running->begin(), running->end(),
                                    [&](double age) { return age > thresholdSeconds; });
  // max_element of an empty vector returns end(), which must not be dereferenced, hence the 0 when
  // nothing is running.
  const double longest = running->empty() ? 0 : *std::max_element(running->begin(), running->end());
  return {{{"varn_long_running_statements",
            "Statements running longer than the long-running threshold.",
            {},
            static_cast<double>(longer)},
           {"varn_longest_statement_seconds",
            "How long the oldest running statement has run.",
            {},
            longest}},
          std::nullopt};
}

// Ages with a NULL time are left out by ages(), so such sessions are missing from the count as
// well as from the longest time.
Found idleInTransaction(const sql::DB& db, const Context& ctx, const sql::Time& now) {
  auto idle = ages(db, ctx, queries::live::kIdleInTransaction, now);
  if (!idle.ok()) return {{}, idle.error()};
  const double longest = idle->empty() ? 0 : *std::max_element(idle->begin(), idle->end());
  return {{{"varn_sessions_idle_in_transaction",
            "Idle sessions that hold an open transaction.",
            {},
            static_cast<double>(idle->size())},
           {"varn_longest_idle_in_transaction_seconds",
            "Time since the last statement of the oldest session idle in a transaction.",
            {},
            longest}},
          std::nullopt};
}

// ACTIVE and IDLE by name, any other state under "other", so the series stay three.
Found sessionStates(const sql::DB& db, const Context& ctx) {
  auto rows = db.query(ctx, queries::live::kSessionStates);
  if (!rows.ok()) return {{}, rows.error()};
  // Starting from zeros makes a state without sessions appear as 0 instead of dropping out of the
  // output.
  std::array<double, 3> counts{};
  while (rows->next()) {
    std::optional<std::string> state;
    std::optional<double> count;
    if (Status s = rows->scan(state, count); !s.ok()) return {{}, s.error()};
    const std::string name = state ? toUpper(trim(*state)) : std::string();
    // Adds instead of assigning because several states share the last slot: ACTIVE 3, IDLE 5 and
    // two other states of 2 and 1 give 3, 5, 3. A NULL state becomes the empty name and lands
    // there too.
    counts[name == "ACTIVE" ? 0 : name == "IDLE" ? 1 : 2] += count.value_or(0);
  }
  if (auto error = rows->err()) return {{}, *error};
  Found out;
  constexpr std::array<std::string_view, 3> kStates = {"active", "idle", "other"};
  for (std::size_t i = 0; i < kStates.size(); ++i) {
    out.samples.push_back({"varn_sessions_by_state",
                           "Sessions by state.",
                           {{"state", std::string(kStates[i])}},
                           counts[i]});
  }
  // The limit is an extra. If it cannot be read or is not above 0, the ratios are left out, the
  // counts stay and the check still succeeds. With a limit of 100, 30 active sessions give 0.3.
  const auto limit = firstFloat(db, ctx, queries::kMaxSessions);
  if (limit.ok() && *limit > 0) {
    for (std::size_t i = 0; i < kStates.size(); ++i) {
      out.samples.push_back({"varn_sessions_by_state_limit_ratio",
                             "Sessions by state as a share of the session limit.",
                             {{"state", std::string(kStates[i])}},
                             counts[i] / *limit});
    }
  }
  return out;
}

// The value is a constant 1 and the information sits in the label. A NULL version is no failure;
// it gives an empty label.
Found version(const sql::DB& db, const Context& ctx) {
  std::optional<std::string> text;
  if (Status s = db.queryRow(ctx, queries::live::kVersion).scan(text); !s.ok())
    return {{}, s.error()};
  return {{{"varn_version_info",
            "The server's version, in the version label.",
            {{"version", text ? std::string(trim(*text)) : std::string()}},
            1}},
          std::nullopt};
}

Found uptime(const sql::DB& db, const Context& ctx, const sql::Time& now) {
  std::optional<sql::Time> started;
  if (Status s = db.queryRow(ctx, queries::live::kStartTime).scan(started); !s.ok()) {
    return {{}, s.error()};
  }
  // A NULL start time has to fail the check: there is no figure that could stand for it.
  if (!started) return {{}, Error::of(ErrorKind::Other, "the server gave no start time")};
  const double since =
      static_cast<double>(started->unixSeconds) + static_cast<double>(started->nanos) / 1e9;
  return {{{"varn_start_time_seconds",
            "When the server started, in seconds since the epoch.",
            {},
            since},
           {"varn_uptime_seconds",
            "How long the server has run.",
            {},
            std::max(secondsBetween(*started, now), 0.0)}},
          std::nullopt};
}

// The configured name becomes the label, which keeps several queries apart under one metric name.
// NULL is an error here, so that it is not mistaken for a measured 0.
Found customQuery(const sql::DB& db, const Context& ctx, const CustomQuery& query) {
  std::optional<double> value;
  if (Status s = db.queryRow(ctx, query.sql).scan(value); !s.ok()) return {{}, s.error()};
  if (!value) return {{}, Error::of(ErrorKind::Other, "the query gave NULL")};
  return {{{"varn_query_value",
            "The first column of a configured query's first row.",
            {{"query", query.name}},
            *value}},
          std::nullopt};
}

Found battery(const sql::DB& db, const Context& ctx, const CheckSettings& settings,
              const sql::Time& now) {
  Measurements values;
  runBattery(db, ctx, now, settings.tablespace, values);
  // runBattery() hands back no error that is looked at here, so the context is asked instead. If
  // the deadline has passed by now, the values are discarded, even those already read.
  if (ctx.done()) return {{}, Error::of(ErrorKind::Canceled, "deadline passed")};
  return {batterySamples(values, now, settings.tablespace), std::nullopt};
}

// Expects a name that plan() let through. The last line is reached for "uptime" without a test of
// its own.
Found run(std::string_view name, const sql::DB& db, const Context& ctx,
          const CheckSettings& settings, const sql::Time& now) {
  if (name == "battery") return battery(db, ctx, settings, now);
  if (name == "archive") return archive(db, ctx);
  if (name == "statements") return longRunning(db, ctx, settings.longRunningSeconds, now);
  if (name == "transactions") return idleInTransaction(db, ctx, now);
  if (name == "session_states") return sessionStates(db, ctx);
  if (name == "version") return version(db, ctx);
  return uptime(db, ctx, now);
}

// One entry per outcome in the order the checks run: the name and, for a custom query, which.
std::vector<std::pair<std::string, const CustomQuery*>> plan(std::span<const std::string> names,
                                                             const CheckSettings& settings) {
  std::vector<std::pair<std::string, const CustomQuery*>> out;
  for (std::string_view name : kCheckNames) {
    // Walking kCheckNames and not `names` fixes the order and drops repeats:
    // "version,archive,version" gives archive, then version.
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    if (name != "query") {
      out.emplace_back(std::string(name), nullptr);
      continue;
    }
    // The entries point into settings.queries, so the settings must outlive the plan and stay
    // unchanged while it is used. With no queries configured, "query" adds no entry.
    for (const CustomQuery& q : settings.queries) out.emplace_back("query:" + q.name, &q);
  }
  return out;
}

// Leaves seconds at 0 and the samples empty, since nothing was run.
CheckOutcome unreachable(std::string name, std::string why) {
  CheckOutcome out;
  out.check = std::move(name);
  out.error = std::move(why);
  out.unreachable = true;
  return out;
}

}  // namespace

std::span<const std::string_view> checkNames() {
  return kCheckNames;
}

bool isCheckName(std::string_view name) {
  return std::find(kCheckNames.begin(), kCheckNames.end(), name) != kCheckNames.end();
}

std::vector<CheckOutcome> runChecks(std::span<const std::string> names, const sql::DB& db,
                                    const Context& ctx, const CheckSettings& settings,
                                    const sql::Time& now) {
  std::vector<CheckOutcome> out;
  for (const auto& [name, query] : plan(names, settings)) {
    // Looking at the last outcome is enough: an unreachable one is followed by another unreachable
    // one, so the state carries on to the end of the plan.
    if (!out.empty() && out.back().unreachable) {
      out.push_back(unreachable(name, "the server could not be reached"));
      continue;
    }
    CheckOutcome outcome;
    outcome.check = name;
    const Clock::time_point start = Clock::now();
    Found found = query ? customQuery(db, ctx, *query) : run(name, db, ctx, settings, now);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (found.error) {
      // A query the server refused leaves the connection standing; a ping tells the two apart.
      outcome.unreachable = ctx.done() || !db.pingContext(ctx).ok();
      // Unavailable needs both a server that answered the ping and an error of kind Varn. Other
      // errors, such as a NULL start time, stay plain failures with neither flag set.
      outcome.unavailable = !outcome.unreachable && found.error->kind() == ErrorKind::Varn;
      outcome.error =
          outcome.unavailable ? "unavailable: " + found.error->message() : found.error->message();
    } else {
      outcome.samples = std::move(found.samples);
    }
    out.push_back(std::move(outcome));
  }
  return out;
}

// Uses the same plan() as runChecks(), so a server that is down yields the same `check` labels in
// the same order as one that answers.
std::vector<CheckOutcome> unreachableChecks(std::span<const std::string> names,
                                            const CheckSettings& settings, const std::string& why) {
  std::vector<CheckOutcome> out;
  for (const auto& entry : plan(names, settings)) out.push_back(unreachable(entry.first, why));
  return out;
}

// Three passes keep the samples of one metric together. Failed outcomes still give success 0 and a
// duration, which is 0 for checks that were not run.
std::vector<Sample> checkSamples(const std::vector<CheckOutcome>& outcomes) {
  std::vector<Sample> out;
  for (const CheckOutcome& o : outcomes) {
    out.push_back({"varn_check_success",
                   "Whether the check read all its figures (1) or not (0).",
                   {{"check", o.check}},
                   o.error ? 0.0 : 1.0});
  }
  for (const CheckOutcome& o : outcomes) {
    out.push_back({"varn_check_duration_seconds",
                   "How long the check took.",
                   {{"check", o.check}},
                   o.seconds});
  }
  for (const CheckOutcome& o : outcomes) out.insert(out.end(), o.samples.begin(), o.samples.end());
  return out;
}

}  // namespace varn::probe
