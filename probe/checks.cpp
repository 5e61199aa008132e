#include "probe/checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

#include "driver/util/strings.h"

namespace varn::probe {

namespace {

// Stands alone when no analysis date was found, and is appended in parentheses when the date found
// is stale.
constexpr std::string_view kNotCollected = "未定期收集";
constexpr std::int64_t kStaleAfterSeconds = 30 * 24 * 3600;

// Strictly more than thirty days between `then` and `now`, to the nanosecond.
bool olderThanThirtyDays(const sql::Time& then, const sql::Time& now) {
  // Nanoseconds can only tip the balance at exactly 2592000 seconds. At 2592001 the span is over
  // the limit even if now.nanos is the smaller. A `then` in the future gives a negative difference
  // and counts as fresh.
  const std::int64_t seconds = now.unixSeconds - then.unixSeconds;
  return seconds > kStaleAfterSeconds || (seconds == kStaleAfterSeconds && now.nanos > then.nanos);
}

void statisticsFreshness(const sql::DB& db, const Context& ctx, const sql::Time& now,
                         Measurements& out) {
  // Set before any query, so that the early return below leaves a meaningful text.
  out.statistics = std::string(kNotCollected);
  std::optional<std::string> owner, table;
  std::optional<sql::Time> analysed;
  Status scanned = db.queryRow(ctx, queries::kLastAnalyzed).scan(owner, table, analysed);
  if (!scanned.ok()) {
    scanned = db.queryRow(ctx, queries::kLastAnalyzedRownum).scan(owner, table, analysed);
  }
  // The columns scan into optionals, so a NULL is a successful scan and does not trigger the
  // second statement; it ends here with the default text.
  if (!scanned.ok() || !owner || !table || !analysed) return;
  out.lastAnalyzedTable = fmt::format("{}.{}", trim(*owner), trim(*table));
  out.lastAnalyzed = analysed;
  out.statisticsStale = olderThanThirtyDays(*analysed, now);
  out.statistics = fmt::format("{} @ {}", *out.lastAnalyzedTable, analysed->dateTimeText());
  if (out.statisticsStale) out.statistics += fmt::format(" ({})", kNotCollected);
}

// Limit and sessions are stored independently, so one failing does not hide the other. The
// percentage needs both: 30 sessions of 120 give 25. A NULL limit arrives as 0 and is kept out of
// the division by the test for a positive limit.
void sessionFigures(const sql::DB& db, const Context& ctx, Measurements& out) {
  const auto limit = firstFloat(db, ctx, queries::kMaxSessions);
  const auto sessions = firstFloat(db, ctx, queries::kSessions);
  if (limit.ok()) out.sessionLimit = *limit;
  if (sessions.ok()) out.sessions = *sessions;
  if (limit.ok() && sessions.ok() && *limit > 0) out.sessionUsePercent = *sessions / *limit * 100;
}

// Tries one statement that yields all figures, then separate statements for total and free space.
// The name is passed twice because the combined statement gets two arguments.
void tablespaceUsage(const sql::DB& db, const Context& ctx, const std::string& name,
                     Measurements& out) {
  std::optional<double> total, free, used, usedPercent;
  Status scanned = db.queryRow(ctx, queries::kTablespaceUsage, {name, name})
                       .scan(total, free, used, usedPercent);
  // A row whose total is NULL is treated like a failed query and goes on to the fallback.
  if (scanned.ok() && total) {
    out.tablespaceTotalMb = *total;
    out.tablespaceUsedMb = used.value_or(0);
    out.tablespaceUsedPercent = usedPercent.value_or(0);
    return;
  }
  // firstFloat() takes a list, so each single statement is wrapped as a span of one.
  auto totalMb = firstFloat(db, ctx, std::span(&queries::kTablespaceTotal, 1), {name});
  auto freeMb = firstFloat(db, ctx, std::span(&queries::kTablespaceFree, 1), {name});
  if (!totalMb.ok()) return;
  out.tablespaceTotalMb = *totalMb;
  if (!freeMb.ok()) return;
  // Free space above the total would give a negative figure, hence the floor of 0. A total of 100
  // with 25 free gives 75 used and 75 percent.
  out.tablespaceUsedMb = std::max(*totalMb - *freeMb, 0.0);
  if (*totalMb > 0) out.tablespaceUsedPercent = *out.tablespaceUsedMb / *totalMb * 100;
}

// Folds a failed query and the "N/A" of firstString() into one unset value, leaving each output
// format to choose how it shows the unknown.
std::optional<std::string> knownText(Result<std::string> text) {
  if (!text.ok() || *text == "N/A") return std::nullopt;
  return std::move(text).value();
}

}  // namespace

Result<std::string> firstString(const sql::DB& db, const Context& ctx,
                                std::span<const std::string_view> sqls,
                                const std::vector<sql::Value>& args) {
  for (std::string_view sql : sqls) {
    std::optional<std::string> value;
    // Only a failed scan moves on to the next statement; a NULL or blank value counts as an answer
    // and ends the search.
    if (!db.queryRow(ctx, sql, args).scan(value).ok()) continue;
    std::string_view trimmed = value ? trim(*value) : std::string_view();
    return std::string(trimmed.empty() ? "N/A" : trimmed);
  }
  return Error::of(ErrorKind::Other, "all sql failed");
}

Result<double> firstFloat(const sql::DB& db, const Context& ctx,
                          std::span<const std::string_view> sqls,
                          const std::vector<sql::Value>& args) {
  for (std::string_view sql : sqls) {
    std::optional<double> value;
    // A caller cannot tell a NULL from a real 0 here, so it must test before dividing.
    if (db.queryRow(ctx, sql, args).scan(value).ok()) return value.value_or(0);
  }
  return Error::of(ErrorKind::Other, "all sql failed");
}

void runBattery(const sql::DB& db, const Context& ctx, const sql::Time& now,
                const std::string& tablespace, Measurements& values) {
  statisticsFreshness(db, ctx, now, values);
  values.caseSensitive = knownText(firstString(db, ctx, queries::kCaseSensitive));
  values.charset = knownText(firstString(db, ctx, queries::kCharset));
  sessionFigures(db, ctx, values);
  if (tablespace.empty()) {
    values.autoExtend = knownText(firstString(db, ctx, queries::kAutoExtendAny));
  } else {
    tablespaceUsage(db, ctx, tablespace, values);
    values.autoExtend = knownText(firstString(db, ctx, queries::kAutoExtendOf, {tablespace}));
  }
}

std::vector<Sample> batterySamples(const Measurements& v, const sql::Time& checkedAt,
                                   const std::string& tablespace) {
  constexpr double kBytesPerMb = 1024.0 * 1024.0;
  std::vector<Sample> out;
  auto gauge = [&out](std::string name, std::string help, const std::optional<double>& value,
                      Labels labels = {}) {
    if (value && std::isfinite(*value)) out.push_back({name, help, std::move(labels), *value});
  };
  auto mb = [](const std::optional<double>& v) {
    return v ? std::optional(*v * kBytesPerMb) : std::nullopt;
  };
  gauge("varn_sessions", "Sessions open on the server.", v.sessions);
  gauge("varn_sessions_limit", "The server's session limit.", v.sessionLimit);
  if (v.lastAnalyzed) {
    gauge("varn_statistics_age_seconds", "Time since the latest table analysis.",
          static_cast<double>(checkedAt.unixSeconds - v.lastAnalyzed->unixSeconds));
  }
  if (!tablespace.empty()) {
    gauge("varn_tablespace_size_bytes", "Size of the tablespace's data files.",
          mb(v.tablespaceTotalMb), {{"tablespace", tablespace}});
    gauge("varn_tablespace_used_bytes", "Space used in the tablespace.", mb(v.tablespaceUsedMb),
          {{"tablespace", tablespace}});
  }
  return out;
}

Report check(const Options& options, const Context& ctx, const Environment& env) {
  Report report = reportHeader(options);
  report.checkedAt = env.now();
  auto failed = [&](const Error& error) {
    report.error = ctx.done() ? deadlineText(options.timeoutSeconds) : error.message();
    return report;
  };

  auto opened = env.open(options);
  if (!opened.ok()) return failed(opened.error());
  sql::DB db = std::move(opened).value();
  struct CloseOnReturn {
    sql::DB& db;
    ~CloseOnReturn() { (void)db.close(); }
  } closeOnReturn{db};

  db.setConnMaxLifetime(std::chrono::seconds(30));
  db.setMaxOpenConns(2);
  db.setMaxIdleConns(1);
  if (Status pinged = db.pingContext(ctx); !pinged.ok()) return failed(pinged.error());

  const auto batteryStart = std::chrono::steady_clock::now();
  runBattery(db, ctx, report.checkedAt, report.tablespace, report.values);
  CheckOutcome battery;
  battery.check = "battery";
  battery.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - batteryStart).count();
  report.checks.push_back(std::move(battery));
  std::vector<std::string> more;
  std::copy_if(options.checks.begin(), options.checks.end(), std::back_inserter(more),
               [](const std::string& name) { return name != "battery"; });
  if (!more.empty()) {
    CheckSettings settings{options.longRunningSeconds, report.tablespace, {}};
    if (options.query) settings.queries.push_back({"custom", *options.query});
    for (CheckOutcome& o : runChecks(more, db, ctx, settings, report.checkedAt)) {
      report.checks.push_back(std::move(o));
    }
  }
  // Queries cut short by the deadline left fields empty that the server may well have.
  if (ctx.done()) return failed(Error::of(ErrorKind::Canceled, ""));
  return report;
}

}  // namespace varn::probe
