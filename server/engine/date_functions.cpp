/*
 * SQL date functions and the LISTAGG aggregate, written against SQLite's C function interface and
 * registered on one connection by installDateFunctions. Dates travel as text: a function parses
 * its argument into a Moment, works on the day and the time of day apart, and either formats the
 * Moment back or returns a number. The Moment remembers how the text was written, so a plain date
 * normally comes back as a plain date. The outcome, an error included, goes into the
 * sqlite3_context, so a helper that has already set it returns nothing and its caller must return
 * at once. LISTAGG instead gathers a group's rows in a heap state that its final call sorts, joins
 * and frees.
 */
#include "server/engine/date_functions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "driver/util/strings.h"
#include "server/engine/server_errors.h"
#include "server/engine/stored_cells.h"

namespace varn::server {
namespace {

using namespace std::chrono;

// A day and the time since its midnight. The time must stay from 0 up to, but not including, 24
// hours, since formatMoment and extract split it into clock fields. The other two members record
// only how the value is to be written.
struct Moment {
  sys_days day;
  microseconds time{0};
  bool hasTime = false;
  // Digits written after the point, up to 9, although `time` holds no more than six of them.
  int fractionDigits = 0;
};

// The view points into memory SQLite owns for this value, so copy it to keep it past the call.
// NULL gives an empty view, so a caller that must tell NULL from '' checks the type first. The
// text is asked for before its length because that call may convert the value.
std::string_view textOf(sqlite3_value* v) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return text != nullptr ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(v)))
                         : std::string_view();
}

// Exactly `count` digits, with no sign or blank accepted. The length check lets parseMoment probe
// fixed positions of a text of any length.
std::optional<int> digits(std::string_view s, std::size_t at, std::size_t count) {
  if (at + count > s.size()) return std::nullopt;
  int n = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

// "YYYY-MM-DD[( |T)HH:MM[:SS[.f]]]"
std::optional<Moment> parseMoment(std::string_view s) {
  s = trim(s);
  auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  // Reading the day needed ten characters, so positions 4 and 7 exist once the three numbers are
  // there; the order of the tests matters.
  if (!y || !mo || !d || s[4] != '-' || s[7] != '-') return std::nullopt;
  const year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)),
                           day(static_cast<unsigned>(*d))};
  // Refuses days the calendar lacks, such as 2023-02-29.
  if (!ymd.ok()) return std::nullopt;
  Moment m{sys_days(ymd)};
  if (s.size() == 10) return m;
  if (s[10] != ' ' && s[10] != 'T') return std::nullopt;
  auto h = digits(s, 11, 2), mi = digits(s, 14, 2);
  if (!h || !mi || s.size() < 16 || s[13] != ':' || *h > 23 || *mi > 59) return std::nullopt;
  int sec = 0;
  std::int64_t micros = 0;
  std::size_t at = 16;
  if (at < s.size()) {
    auto sc = digits(s, 17, 2);
    if (s[16] != ':' || !sc || *sc > 59) return std::nullopt;
    sec = *sc;
    at = 19;
    if (at < s.size()) {
      if (s[at] != '.') return std::nullopt;
      // The first fraction digit is worth 100000 microseconds, the sixth 1. The scale then falls
      // to 0, so digits seven to nine are accepted and counted but add nothing: ".25" gives 200000
      // + 50000.
      std::int64_t scale = 100000;
      for (++at; at < s.size(); ++at) {
        if (s[at] < '0' || s[at] > '9' || m.fractionDigits == 9) return std::nullopt;
        if (scale > 0) micros += (s[at] - '0') * scale;
        scale /= 10;
        ++m.fractionDigits;
      }
    }
  }
  m.hasTime = true;
  m.time = hours(*h) + minutes(*mi) + seconds(sec) + microseconds(micros);
  return m;
}

// Writes the form parseMoment reads, so the result of one function can be the argument of another.
std::string formatMoment(const Moment& m) {
  const year_month_day ymd(m.day);
  std::string text =
      fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  if (!m.hasTime) return text;
  const hh_mm_ss t(m.time);
  text += fmt::format(" {:02}:{:02}:{:02}", t.hours().count(), t.minutes().count(),
                      t.seconds().count());
  const int shown = std::min(m.fractionDigits, 6);
  if (shown > 0) {
    // The fraction is padded to six digits and then cut, point included, to the digits wanted:
    // 250000 microseconds with two digits is ".250000", then ".25".
    text += fmt::format(".{:06}", t.subseconds().count()).substr(0, 1 + shown);
  }
  return text;
}

// SQLITE_TRANSIENT makes SQLite copy the text, which is needed because callers pass strings that
// die when they return.
void resultText(sqlite3_context* ctx, const std::string& text) {
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void resultError(sqlite3_context* ctx, const std::string& message) {
  sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

// The date-time argument `i`, or nothing once the result is set (NULL for NULL, else an error).
std::optional<Moment> momentArgument(sqlite3_context* ctx, sqlite3_value** args, int i,
                                     std::string_view function) {
  if (sqlite3_value_type(args[i]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return std::nullopt;
  }
  // A number is read through its text, so 20240315 fails here for want of the dashes.
  auto m = parseMoment(textOf(args[i]));
  if (!m) resultError(ctx, fmt::format("{}: \"{}\" is not a date", function, textOf(args[i])));
  return m;
}

// Years the dialect's dates hold.
bool inRange(const year_month& ym) {
  return ym.year() >= year(-9999) && ym.year() <= year(9999);
}
bool inRange(sys_days d) {
  const year_month_day ymd(d);
  return inRange(year_month(ymd.year(), ymd.month()));
}

bool lastDayOfMonth(const year_month_day& ymd) {
  return ymd.day() == year_month_day_last(ymd.year(), month_day_last(ymd.month())).day();
}

// The last day of a month stays a last day, and a day the target month lacks becomes its last:
// 2023-02-28 plus 1 gives 2023-03-31, and 2023-01-30 plus 1 gives 2023-02-28.
sys_days addMonths(sys_days d, int months) {
  const year_month_day ymd(d);
  const year_month target = year_month(ymd.year(), ymd.month()) + std::chrono::months(months);
  const day last = year_month_day_last(target.year(), month_day_last(target.month())).day();
  const day wanted = lastDayOfMonth(ymd) || ymd.day() > last ? last : ymd.day();
  return sys_days(year_month_day(target.year(), target.month(), wanted));
}

void addMonthsFunction(sqlite3_context* ctx, int, sqlite3_value** args) {
  auto m = momentArgument(ctx, args, 0, "ADD_MONTHS");
  if (!m) return;
  if (sqlite3_value_type(args[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const double n = sqlite3_value_double(args[1]);
  // Checked before the cast, which is undefined for a double that does not fit an int. The
  // fraction is then dropped toward zero: 1.9 adds one month, -1.9 takes one away.
  if (std::fabs(n) > 120000) return resultError(ctx, "ADD_MONTHS: too many months");
  m->day = addMonths(m->day, static_cast<int>(std::trunc(n)));
  resultText(ctx, formatMoment(*m));
}

void monthsBetween(sqlite3_context* ctx, int, sqlite3_value** args) {
  auto a = momentArgument(ctx, args, 0, "MONTHS_BETWEEN");
  if (!a) return;
  auto b = momentArgument(ctx, args, 1, "MONTHS_BETWEEN");
  if (!b) return;
  const year_month_day x(a->day), y(b->day);
  const int months = (static_cast<int>(x.year()) - static_cast<int>(y.year())) * 12 +
                     (static_cast<int>(static_cast<unsigned>(x.month())) -
                      static_cast<int>(static_cast<unsigned>(y.month())));
  // The same day number, or two month ends, counts as whole months, and the times of day are
  // ignored: 2024-02-29 against 2024-01-31 is exactly 1.
  if (x.day() == y.day() || (lastDayOfMonth(x) && lastDayOfMonth(y))) {
    return sqlite3_result_double(ctx, months);
  }
  // The remainder is counted in days, time of day included, over a fixed 31-day month: 2024-03-15
  // 12:00 against 2024-02-10 is 1 + 5.5 / 31, about 1.177. It is negative when the first day
  // number is the smaller, which takes away from the month count.
  const double dayPart = static_cast<double>(static_cast<unsigned>(x.day())) -
                         static_cast<double>(static_cast<unsigned>(y.day())) +
                         duration<double, days::period>(a->time - b->time).count();
  sqlite3_result_double(ctx, months + dayPart / 31.0);
}

void lastDay(sqlite3_context* ctx, int, sqlite3_value** args) {
  auto m = momentArgument(ctx, args, 0, "LAST_DAY");
  if (!m) return;
  const year_month_day ymd(m->day);
  m->day = sys_days(year_month_day_last(ymd.year(), month_day_last(ymd.month())));
  resultText(ctx, formatMoment(*m));
}

// Decides which of TRUNC's two meanings applies. Text counts as a number only if it does not read
// as a date.
bool numeric(sqlite3_value* v) {
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return true;
  if (type != SQLITE_TEXT) return false;
  return !parseMoment(textOf(v)) && parseDouble(std::string(trim(textOf(v)))).has_value();
}

void trunc(sqlite3_context* ctx, int argc, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (numeric(args[0])) {
    const int places = argc > 1 ? sqlite3_value_int(args[1]) : 0;
    // An integer has nothing to cut here, and returning it as it came avoids a double, which is
    // inexact beyond 2^53.
    if (sqlite3_value_type(args[0]) == SQLITE_INTEGER && places >= 0) {
      return sqlite3_result_value(ctx, args[0]);
    }
    // Negative places cut to the left of the point: 1234 with -2 is scaled to 12.34, cut to 12 and
    // scaled back to 1200.
    const double scale = std::pow(10.0, std::clamp(places, -18, 18));
    const double cut = std::trunc(sqlite3_value_double(args[0]) * scale) / scale;
    // A whole result is returned as an integer while it fits 64 bits; the limit lies just under
    // 2^63, past which the cast would be undefined.
    if (places <= 0 && std::fabs(cut) < 9.2e18) {
      return sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(cut));
    }
    return sqlite3_result_double(ctx, cut);
  }
  auto m = momentArgument(ctx, args, 0, "TRUNC");
  if (!m) return;
  const std::string unit = argc > 1 ? toUpper(trim(textOf(args[1]))) : std::string("DD");
  const year_month_day ymd(m->day);
  // hasTime is left alone in every branch, so "2024-03-15 10:20:30" cut to MM gives "2024-03-01
  // 00:00:00", while "2024-03-15" gives "2024-03-01".
  if (unit == "YYYY" || unit == "YEAR" || unit == "YY") {
    m->day = sys_days(year_month_day(ymd.year(), January, day(1)));
    m->time = {};
  } else if (unit == "MM" || unit == "MONTH" || unit == "MON") {
    m->day = sys_days(year_month_day(ymd.year(), ymd.month(), day(1)));
    m->time = {};
  } else if (unit == "DD" || unit == "DDD" || unit == "J") {
    m->time = {};
  } else if (unit == "HH" || unit == "HH24" || unit == "HH12") {
    m->time = floor<hours>(m->time);
  } else if (unit == "MI") {
    m->time = floor<minutes>(m->time);
  } else {
    return resultError(ctx, fmt::format("TRUNC: unit \"{}\" is not supported (YYYY, MM, DD, HH24, "
                                        "MI are)",
                                        unit));
  }
  // The finest unit is the minute, so no fraction is left to show.
  m->fractionDigits = 0;
  resultText(ctx, formatMoment(*m));
}

void extract(sqlite3_context* ctx, int, sqlite3_value** args) {
  auto m = momentArgument(ctx, args, 1, "EXTRACT");
  if (!m) return;
  const std::string field = toUpper(textOf(args[0]));
  const year_month_day ymd(m->day);
  const hh_mm_ss t(m->time);
  if (field == "YEAR") return sqlite3_result_int(ctx, static_cast<int>(ymd.year()));
  if (field == "MONTH") return sqlite3_result_int(ctx, static_cast<int>(unsigned(ymd.month())));
  if (field == "DAY") return sqlite3_result_int(ctx, static_cast<int>(unsigned(ymd.day())));
  if (field == "HOUR") return sqlite3_result_int(ctx, static_cast<int>(t.hours().count()));
  if (field == "MINUTE") return sqlite3_result_int(ctx, static_cast<int>(t.minutes().count()));
  // Whole seconds come back as an integer and others as a double, such as 6.5. A date without a
  // time has 0 for hour, minute and second.
  if (field == "SECOND") {
    if (t.subseconds().count() == 0) {
      return sqlite3_result_int(ctx, static_cast<int>(t.seconds().count()));
    }
    return sqlite3_result_double(ctx, static_cast<double>(t.seconds().count()) +
                                          static_cast<double>(t.subseconds().count()) / 1e6);
  }
  resultError(ctx, fmt::format("EXTRACT: field {} is not supported (YEAR, MONTH, DAY, HOUR, "
                               "MINUTE, SECOND are)",
                               field));
}

void dateTimeLiteral(sqlite3_context* ctx, int, sqlite3_value** args) {
  const std::string kind = toUpper(textOf(args[1]));
  auto m = parseMoment(textOf(args[0]));
  if (!m || (kind == "DATE" && m->hasTime)) {
    return resultError(ctx, fmt::format("{} literal '{}' is not a valid {}", kind, textOf(args[0]),
                                        kind == "DATE" ? "date (YYYY-MM-DD)"
                                                       : "timestamp (YYYY-MM-DD HH:MM:SS[.f])"));
  }
  // A TIMESTAMP literal may leave out the time; it then reads as midnight and is written with
  // 00:00:00.
  if (kind == "TIMESTAMP") m->hasTime = true;
  resultText(ctx, formatMoment(*m));
}

// An interval text of `unit` ("1-2" YEAR TO MONTH, "3 04:05:06.5" DAY TO SECOND, "7" DAY...):
// months and microseconds, or nothing when it does not read.
struct IntervalValue {
  std::int64_t months = 0;
  microseconds time{0};
};

std::optional<IntervalValue> parseInterval(std::string_view text, const std::string& unit) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The fields the unit names, largest first, with the separator before each.
  static const std::vector<std::string> kOrder = {"YEAR", "MONTH",  "DAY",
                                                  "HOUR", "MINUTE", "SECOND"};
  // "DAY TO SECOND" splits into three words, of which the first and third bound the fields; a
  // single word such as "HOUR" is both bounds. The names are matched in upper case, which the
  // caller sees to.
  const auto words = split(unit, ' ');
  const std::string first(words.front());
  const std::string last(words.size() == 3 ? words[2] : words.front());
  auto from = std::find(kOrder.begin(), kOrder.end(), first);
  auto to = std::find(kOrder.begin(), kOrder.end(), last);
  if (from == kOrder.end() || to == kOrder.end() || to < from) return std::nullopt;
  // Months have no fixed length in days, so a unit may not run from years or months into days. An
  // accepted interval therefore fills either `months` or `time`, not both.
  if ((first == "YEAR" || first == "MONTH") && last != "YEAR" && last != "MONTH") {
    return std::nullopt;
  }
  IntervalValue v;
  std::size_t at = 0;
  for (auto field = from; field <= to; ++field) {
    if (field != from) {
      // "3 04:05:06.5" as DAY TO SECOND is read as 3, a blank, 04, a colon, 05, a colon, 06, and
      // then the fraction. DAY needs no separator of its own because it can only come first.
      const char sep = *field == "MONTH" ? '-' : *field == "HOUR" ? ' ' : ':';
      if (at >= text.size() || text[at] != sep) return std::nullopt;
      ++at;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Seven digits a field: a day count that large is 27,000 years, still within the clock's reach.
    if (end == at || end - at > 7) return std::nullopt;
    const std::int64_t n = *parseInt64(text.substr(at, end - at));
    at = end;
    if (*field == "YEAR") v.months += n * 12;
    if (*field == "MONTH") v.months += n;
    if (*field == "DAY") v.time += days(n);
    if (*field == "HOUR") v.time += hours(n);
    if (*field == "MINUTE") v.time += minutes(n);
    if (*field == "SECOND") {
      v.time += seconds(n);
      if (at < text.size() && text[at] == '.') {
        std::int64_t scale = 100000;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
          v.time += microseconds((text[at] - '0') * scale);
          scale /= 10;
        }
      }
    }
  }
  // Anything left over makes the text invalid, such as the ":30" of '10:30' read as HOUR.
  if (at != text.size()) return std::nullopt;
  if (negative) {
    v.months = -v.months;
    v.time = -v.time;
  }
  return v;
}

void addInterval(sqlite3_context* ctx, int, sqlite3_value** args) {
  auto m = momentArgument(ctx, args, 0, "INTERVAL arithmetic");
  if (!m) return;
  const std::string unit = toUpper(textOf(args[2]));
  auto v = parseInterval(textOf(args[1]), unit);
  if (!v) {
    return resultError(
        ctx, fmt::format("INTERVAL '{}' {} is not a valid interval", textOf(args[1]), unit));
  }
  // The fourth argument is the direction, negative for subtraction. It flips the sign the text
  // already carried, so subtracting '-1' adds.
  if (sqlite3_value_int(args[3]) < 0) {
    v->months = -v->months;
    v->time = -v->time;
  }
  if (v->months != 0) {
    const year_month_day ymd(m->day);
    // Tested before the date arithmetic, since a seven-digit year field would take the year beyond
    // what chrono's year can hold.
    if (v->months > 240000 || v->months < -240000) {
      return resultError(ctx, "INTERVAL arithmetic: the date is out of range");
    }
    const year_month target = year_month(ymd.year(), ymd.month()) + months(v->months);
    const year_month_day moved(target.year(), target.month(), ymd.day());
    if (!inRange(target)) return resultError(ctx, "INTERVAL arithmetic: the date is out of range");
    // Unlike ADD_MONTHS, a day the target month lacks is an error: 2023-01-31 plus one month fails
    // rather than giving 2023-02-28.
    if (!moved.ok()) return resultError(ctx, "date not valid for month specified");
    m->day = sys_days(moved);
  }
  const microseconds total = m->time + v->time;
  // Rounding down, not toward zero, keeps the time of day from going negative: 00:30 less one hour
  // is -30 minutes, so the day moves by -1 and the time becomes 23:30.
  const auto dayShift = floor<days>(total);
  m->day += dayShift;
  if (!inRange(m->day)) return resultError(ctx, "INTERVAL arithmetic: the date is out of range");
  m->time = total - dayShift;
  // A plain date gains a time only if the interval is not whole days: adding 24 hours leaves it a
  // date, adding 1 hour does not.
  if (v->time % days(1) != microseconds(0)) m->hasTime = true;
  if (v->time % seconds(1) != microseconds(0)) m->fractionDigits = std::max(m->fractionDigits, 6);
  resultText(ctx, formatMoment(*m));
}

// LISTAGG's rows: each value with its ordering key.
struct ListItem {
  std::string value;
  sqlite3_value* key;  // a copy, freed with the list
};

// One group's state. It has C++ members, so it lives on the heap and SQLite's aggregate memory
// holds just the pointer; SQLite frees that memory without running destructors, which leaves the
// delete to listFinal.
struct ListState {
  std::vector<ListItem> items;
  std::string separator;
  bool descending = false;
};

void listStep(sqlite3_context* ctx, int argc, sqlite3_value** args) {
  // SQLite zeroes this memory on the group's first call and returns the same block afterwards, so
  // a null pointer in it marks the first row. Separator and direction are taken from that row
  // alone.
  auto** slot = static_cast<ListState**>(sqlite3_aggregate_context(ctx, sizeof(ListState*)));
  if (slot == nullptr) return sqlite3_result_error_nomem(ctx);
  if (*slot == nullptr) {
    *slot = new (std::nothrow) ListState;
    if (*slot == nullptr) return sqlite3_result_error_nomem(ctx);
    (*slot)->separator = std::string(textOf(args[1]));
    (*slot)->descending = argc > 3 && sqlite3_value_int(args[3]) != 0;
  }
  // NULL values are left out of the list, but only after the state exists, so a group of nothing
  // but NULLs reaches listFinal with no items.
  if (sqlite3_value_type(args[0]) == SQLITE_NULL) return;
  // The arguments belong to SQLite and last only for this call, while the key is needed until the
  // sort.
  sqlite3_value* key = argc > 2 ? sqlite3_value_dup(args[2]) : nullptr;
  (*slot)->items.push_back({std::string(textOf(args[0])), key});
}

// SQLite's own order of values (NULLs first, numbers before texts before blobs).
int compareValues(sqlite3_value* a, sqlite3_value* b) {
  auto rank = [](sqlite3_value* v) {
    // A null pointer, the key in the form without ordering, ranks as NULL.
    switch (v == nullptr ? SQLITE_NULL : sqlite3_value_type(v)) {
      case SQLITE_NULL:
        return 0;
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        return 1;
      case SQLITE_TEXT:
        return 2;
      default:
        return 3;
    }
  };
  const int ra = rank(a), rb = rank(b);
  // Two NULLs compare equal; otherwise the rank decides between different kinds, so the code below
  // sees two values of one kind.
  if (ra != rb || ra == 0) return ra - rb;
  if (ra == 1) {
    const double x = sqlite3_value_double(a), y = sqlite3_value_double(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return textOf(a).compare(textOf(b));
}

void listFinal(sqlite3_context* ctx) {
  auto** slot = static_cast<ListState**>(sqlite3_aggregate_context(ctx, 0));
  if (slot == nullptr || *slot == nullptr) return sqlite3_result_null(ctx);
  ListState* state = *slot;
  // Stable, so rows with equal keys keep the order they arrived in, as do all rows when no key was
  // given. Descending reverses the comparison rather than the sorted list, which would also
  // reverse the ties.
  std::stable_sort(state->items.begin(), state->items.end(),
                   [state](const ListItem& a, const ListItem& b) {
                     const int c = compareValues(a.key, b.key);
                     return state->descending ? c > 0 : c < 0;
                   });
  std::string out;
  for (std::size_t i = 0; i < state->items.size(); ++i) {
    if (i > 0) out += state->separator;
    out += state->items[i].value;
    // Each key is freed once its value is joined; freeing a null key does nothing.
    sqlite3_value_free(state->items[i].key);
  }
  if (state->items.empty()) {
    sqlite3_result_null(ctx);
  } else {
    resultText(ctx, out);
  }
  delete state;
}

}  // namespace

Status installDateFunctions(sqlite3* db) {
  struct Registration {
    const char* name;
    int arguments;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
  };
  // SQLite keys a function by name and argument count, hence two entries for TRUNC. The
  // implementations index `args` by these counts without checking, so the two must change
  // together.
  static constexpr Registration kFunctions[] = {
      {"ADD_MONTHS", 2, addMonthsFunction},
      {"MONTHS_BETWEEN", 2, monthsBetween},
      {"LAST_DAY", 1, lastDay},
      {"TRUNC", 1, trunc},
      {"TRUNC", 2, trunc},
      {"VARN_EXTRACT", 2, extract},
      {"VARN_DATETIME_LITERAL", 2, dateTimeLiteral},
      {"VARN_ADD_INTERVAL", 4, addInterval},
  };
  // DETERMINISTIC lets SQLite reuse a result for equal arguments, so nothing registered here may
  // depend on the clock or the session. INNOCUOUS also promises no side effects.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  for (const Registration& r : kFunctions) {
    if (sqlite3_create_function_v2(db, r.name, r.arguments, kFlags, nullptr, r.function, nullptr,
                                   nullptr, nullptr) != SQLITE_OK) {
      return serverError(kErrInternal,
                         fmt::format("date function {}: {}", r.name, sqlite3_errmsg(db)));
    }
  }
  // Two arguments are the value and the separator; four add the ordering key and the descending
  // flag. An aggregate fills the step and final slots and leaves the scalar one null.
  for (int arguments : {2, 4}) {
    if (sqlite3_create_function_v2(db, "VARN_LISTAGG", arguments, kFlags, nullptr, nullptr,
                                   listStep, listFinal, nullptr) != SQLITE_OK) {
      return serverError(kErrInternal, fmt::format("LISTAGG: {}", sqlite3_errmsg(db)));
    }
  }
  return okStatus();
}

}  // namespace varn::server
