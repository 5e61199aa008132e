/*
 * Asks one server a fixed set of catalogue questions and gathers the answers in a Report. check()
 * opens and pings the server, then the helpers fill the report's Measurements in turn. A query
 * that fails only leaves its own fields unset; the report's error is set when opening or pinging
 * fails, or when the context is done by the end. firstString() and firstFloat() carry the
 * fallbacks: they walk a list of alternative statements until one scans.
 */
#include "probe/checks.h"

#include <fmt/format.h>

#include <algorithm>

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

Report check(const Options& options, const Context& ctx, const Environment& env) {
  Report report = reportHeader(options);
  report.checkedAt = env.now();
  // The context is looked at first: once the deadline has passed, the driver's message is only a
  // consequence of it, and the deadline text is reported instead.
  auto failed = [&](const Error& error) {
    report.error = ctx.done() ? deadlineText(options.timeoutSeconds) : error.message();
    return report;
  };

  auto opened = env.open(options);
  if (!opened.ok()) return failed(opened.error());
  sql::DB db = std::move(opened).value();
  // Closes the handle on every way out below. Declared after db, it is destroyed before it, so the
  // reference is still valid in the destructor.
  struct CloseOnReturn {
    sql::DB& db;
    ~CloseOnReturn() { (void)db.close(); }
  } closeOnReturn{db};

  db.setConnMaxLifetime(std::chrono::seconds(30));
  db.setMaxOpenConns(2);
  db.setMaxIdleConns(1);
  // openServer() makes no connection, so an unreachable host or a refused login first shows here.
  if (Status pinged = db.pingContext(ctx); !pinged.ok()) return failed(pinged.error());

  Measurements& values = report.values;
  // Freshness is judged against the instant stored in the report, not a second reading of the
  // clock.
  statisticsFreshness(db, ctx, report.checkedAt, values);
  values.caseSensitive = knownText(firstString(db, ctx, queries::kCaseSensitive));
  values.charset = knownText(firstString(db, ctx, queries::kCharset));
  sessionFigures(db, ctx, values);
  if (report.tablespace.empty()) {
    values.autoExtend = knownText(firstString(db, ctx, queries::kAutoExtendAny));
  } else {
    tablespaceUsage(db, ctx, report.tablespace, values);
    values.autoExtend =
        knownText(firstString(db, ctx, queries::kAutoExtendOf, {report.tablespace}));
  }
  // Queries cut short by the deadline left fields empty that the server may well have.
  if (ctx.done()) return failed(Error::of(ErrorKind::Canceled, ""));
  return report;
}

}  // namespace varn::probe
