/*
 * Runs the checks against one server and renders them as a single line of fields separated by "|".
 * run opens the database, pings it, sends the catalogue queries one after another and hands the
 * texts to line, which cleans and joins them. A failed open or ping ends the run with an error
 * line that has the password masked. From then on a failed query costs only the fields that depend
 * on it, shown as N/A or as the not-collected text. Queries with alternatives go through
 * firstString or firstFloat, which take the first one that scans.
 */
#include "probe/probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "driver/util/strings.h"

namespace varn::probe {

namespace {

constexpr std::string_view kNotAvailable = "N/A";
constexpr std::string_view kNotCollected = "未定期收集";
constexpr std::int64_t kStaleAfterSeconds = 30 * 24 * 3600;

// "%.Nf" with a decimal point whatever the process locale; NaN and the infinities are spelled
// NaN, +Inf and -Inf rather than left to the C library.
std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return fmt::format("{:.{}f}", v, decimals);
}

std::string percent(double v) {
  return fixed(v, 1) + "%";
}

// Strictly more than thirty days between `then` and `now`, to the nanosecond.
bool olderThanThirtyDays(const sql::Time& then, const sql::Time& now) {
  // Thirty days are 2,592,000 seconds; at exactly that difference the nanoseconds decide. A `then`
  // later than `now` gives a negative difference and is not older.
  const std::int64_t seconds = now.unixSeconds - then.unixSeconds;
  return seconds > kStaleAfterSeconds || (seconds == kStaleAfterSeconds && now.nanos > then.nanos);
}

std::string statisticsFreshness(const sql::DB& db, const sql::Time& now) {
  std::optional<std::string> owner, table;
  std::optional<sql::Time> analysed;
  Status scanned = db.queryRow(queries::kLastAnalyzed).scan(owner, table, analysed);
  if (!scanned.ok()) {
    scanned = db.queryRow(queries::kLastAnalyzedRownum).scan(owner, table, analysed);
  }
  // Two failed queries and a null in one of the three columns give the same text; below, that text
  // in brackets marks an analysis that is too old.
  if (!scanned.ok() || !owner || !table || !analysed) return std::string(kNotCollected);
  std::string out = fmt::format("{}.{} @ {}", trim(*owner), trim(*table), analysed->dateTimeText());
  if (olderThanThirtyDays(*analysed, now)) out += fmt::format(" ({})", kNotCollected);
  return out;
}

struct TablespaceFields {
  std::string totalMb{kNotAvailable}, usedMb{kNotAvailable}, usedPercent{kNotAvailable};
};

// Tries the joined query first and falls back to separate totals. A field keeps its N/A until a
// figure for it is known, so an early return leaves a partly filled result that can be printed.
TablespaceFields tablespaceUsage(const sql::DB& db, const std::string& name) {
  TablespaceFields out;
  std::optional<double> total, free, used, usedPercent;
  Status scanned =
      db.queryRow(queries::kTablespaceUsage, {name, name}).scan(total, free, used, usedPercent);
  if (scanned.ok() && total) {
    out.totalMb = fmt1(*total);
    out.usedMb = fmt1(used.value_or(0));
    out.usedPercent = percent(usedPercent.value_or(0));
    return out;
  }
  // These sums give one row even when nothing matches, with 0 from COALESCE. A tablespace without
  // free-space rows and with 100 MB of files thus has 0 free and shows 100.0% used.
  auto totalMb = firstFloat(db, std::span(&queries::kTablespaceTotal, 1), {name});
  auto freeMb = firstFloat(db, std::span(&queries::kTablespaceFree, 1), {name});
  if (!totalMb.ok()) return out;
  out.totalMb = fmt1(*totalMb);
  if (!freeMb.ok()) return out;
  // The two sums come from separate queries, so free may exceed total; the clamp keeps the used
  // figure from going below zero.
  const double usedMb = std::max(*totalMb - *freeMb, 0.0);
  out.usedMb = fmt1(usedMb);
  // With 200 MB in total and 50 MB free, 150 / 200 gives 75.0%. A total of 0 leaves the percentage
  // at N/A instead of dividing by zero.
  if (*totalMb > 0) out.usedPercent = percent(usedMb / *totalMb * 100);
  return out;
}

// The password is never shown, even when a driver or server error repeats what it was given.
std::string withoutPassword(std::string text, const std::string& password) {
  // An empty password matches at every position and each replacement makes the text longer, so the
  // loop below would not end.
  if (password.empty()) return text;
  // The search goes on after the six asterisks just written, so a password made of asterisks does
  // not match its own mask again.
  for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at + 6)) {
    text.replace(at, password.size(), "******");
  }
  return text;
}

std::string line(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (std::string_view field : fields) {
    // `out` tells the first field from the later ones. Both callers start with host, colon and
    // port, which is not empty, so later fields get their separator even when they are empty
    // themselves.
    if (!out.empty()) out += '|';
    out += fieldText(field);
  }
  return out + '\n';
}

std::string errorLine(const Options& o, const std::string& tablespace, const Error& error) {
  const std::string text = "错误:" + withoutPassword(error.message(), o.password);
  return line({o.host + ":" + o.port, o.user, text, kNotAvailable, kNotAvailable, kNotAvailable,
               kNotAvailable, kNotAvailable, tablespace, kNotAvailable, kNotAvailable,
               kNotAvailable, kNotAvailable});
}

}  // namespace

std::string buildDsn(const Options& o) {
  return fmt::format("varn://{}:{}@{}:{}", o.user, o.password, o.host, o.port);
}

std::string normaliseTablespace(std::string_view name) {
  return toUpper(trim(name));
}

// Only a failed query or scan moves on to the next statement. One that succeeds with null or blank
// text settles the answer as N/A; the error is returned when none succeeded.
Result<std::string> firstString(const sql::DB& db, std::span<const std::string_view> sqls,
                                const std::vector<sql::Value>& args) {
  for (std::string_view sql : sqls) {
    std::optional<std::string> value;
    if (!db.queryRow(sql, args).scan(value).ok()) continue;
    std::string_view trimmed = value ? trim(*value) : std::string_view();
    return std::string(trimmed.empty() ? kNotAvailable : trimmed);
  }
  return Error::of(ErrorKind::Other, "all sql failed");
}

// Falls back in the same way as firstString, but a null counts as 0, so a caller cannot tell it
// from a real zero.
Result<double> firstFloat(const sql::DB& db, std::span<const std::string_view> sqls,
                          const std::vector<sql::Value>& args) {
  for (std::string_view sql : sqls) {
    std::optional<double> value;
    if (db.queryRow(sql, args).scan(value).ok()) return value.value_or(0);
  }
  return Error::of(ErrorKind::Other, "all sql failed");
}

std::string fmt1(double v) {
  if (!std::isfinite(v)) return std::string(kNotAvailable);
  return fixed(v, 1);
}

std::string fieldText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;  // CR LF: one space
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      out += ' ';
    } else if (c == '|') {
      out += "\u00a6";
    } else if (value.substr(i).starts_with("\u2028") || value.substr(i).starts_with("\u2029")) {
      out += ' ';
      // The separator takes three bytes in UTF-8: two are skipped here and the third by the loop.
      // U+0085 takes two, hence the single step below.
      i += 2;
    } else if (value.substr(i).starts_with("\u0085")) {
      out += ' ';
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

std::string run(const Options& options, const Environment& env) {
  const std::string tablespace = normaliseTablespace(options.tablespace);
  auto opened = sql::open(env.driverName, buildDsn(options));
  if (!opened.ok()) return errorLine(options, tablespace, opened.error());
  sql::DB db = std::move(opened).value();
  // Declared after `db`, so it is destroyed first and closes the database on each return path
  // below while `db` still exists.
  struct CloseOnReturn {
    sql::DB& db;
    ~CloseOnReturn() { (void)db.close(); }
  } closeOnReturn{db};

  db.setConnMaxLifetime(std::chrono::seconds(30));
  db.setMaxOpenConns(2);
  db.setMaxIdleConns(1);
  // The ping decides whether the server can be used at all: its error is reported once here,
  // before the queries, whose own errors are not shown.
  if (Status pinged = db.pingContext(Context::background()); !pinged.ok()) {
    return errorLine(options, tablespace, pinged.error());
  }

  const std::string statistics = statisticsFreshness(db, env.now());
  const std::string caseSensitive = firstString(db, queries::kCaseSensitive).valueOr(kNotAvailable);
  const std::string charset = firstString(db, queries::kCharset).valueOr(kNotAvailable);

  const auto maxSessions = firstFloat(db, queries::kMaxSessions);
  const auto sessions = firstFloat(db, queries::kSessions);
  const std::string sessionLimit = maxSessions.ok() ? fixed(*maxSessions, 0) : "N/A";
  const std::string sessionCount = sessions.ok() ? fixed(*sessions, 0) : "N/A";
  // The share needs both figures and a limit above 0: 25 sessions of 100 give 25.0%, while a limit
  // of 0 gives N/A.
  const std::string sessionUse = maxSessions.ok() && sessions.ok() && *maxSessions > 0
                                     ? percent(*sessions / *maxSessions * 100)
                                     : "N/A";

  TablespaceFields usage;
  std::string autoExtend;
  // Without a tablespace name the usage fields stay N/A, and the auto-extend answer covers the
  // data files of the whole database.
  if (tablespace.empty()) {
    autoExtend = firstString(db, queries::kAutoExtendAny).valueOr(kNotAvailable);
  } else {
    usage = tablespaceUsage(db, tablespace);
    autoExtend = firstString(db, queries::kAutoExtendOf, {tablespace}).valueOr(kNotAvailable);
  }

  return line({options.host + ":" + options.port, options.user, "ok", statistics, caseSensitive,
               charset, sessionLimit, sessionCount, sessionUse, tablespace, usage.totalMb,
               usage.usedMb, usage.usedPercent, autoExtend});
}

}  // namespace varn::probe
