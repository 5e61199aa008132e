/*
 * Adds date, time and conditional SQL functions to a SQLite connection as C callbacks.
 * Registration hands each callback the same settings pointer, and those that need the time zone or
 * a default date format read it back from the call's context. Dates travel as text: the clock
 * functions write it, while TO_CHAR and TO_DATE turn it into fields and format it again. Failures
 * are reported through the context, which makes the running SQL statement fail.
 */
#include "server/engine/dialect_functions.h"

#include <chrono>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "driver/types/date_format.h"
#include "server/engine/cell.h"
#include "server/engine/server_errors.h"

namespace varn::server {
namespace {

constexpr std::int32_t kEnglish = 1;
constexpr std::int32_t kMicroseconds = 6;

const DialectSettings& settingsOf(sqlite3_context* ctx) {
  return *static_cast<const DialectSettings*>(sqlite3_user_data(ctx));
}

// The view points into memory SQLite owns and holds only while the argument does, so callers copy
// what they keep. An SQL NULL gives an empty view, the same as an empty text. The text is fetched
// before its length because fetching it may convert the value and change the byte count.
std::string_view textArgument(sqlite3_value* v) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return text != nullptr ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(v)))
                         : std::string_view();
}

void resultText(sqlite3_context* ctx, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, needed because callers pass strings that are
  // gone once the callback returns.
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void resultError(sqlite3_context* ctx, const std::string& message) {
  sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

// The wall clock of the database time zone, to the microsecond.
struct WallClock {
  std::chrono::sys_days day;
  std::chrono::microseconds sinceMidnight;
};

WallClock wallClock(int zoneMinutes) {
  // The offset is added to UTC before the day is split off, so the date moves with the zone: 20:00
  // UTC with 480 minutes is 04:00 on the next day.
  const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()) +
                   std::chrono::minutes(zoneMinutes);
  const auto day = std::chrono::floor<std::chrono::days>(now);
  return {day, now - day};
}

std::string dateTimeText(const WallClock& c, bool micros) {
  const std::chrono::year_month_day ymd(c.day);
  const std::chrono::hh_mm_ss time(c.sinceMidnight);
  std::string text =
      fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  time.hours().count(), time.minutes().count(), time.seconds().count());
  if (micros) text += fmt::format(".{:06}", time.subseconds().count());
  return text;
}

std::string zoneText(int minutes) {
  // The sign is written apart from the magnitude so that division and remainder are never
  // negative: -330 gives -05:30, and -30 keeps its sign as -00:30.
  const int magnitude = minutes < 0 ? -minutes : minutes;
  return fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

void sysdate(sqlite3_context* ctx, int, sqlite3_value**) {
  resultText(ctx, dateTimeText(wallClock(settingsOf(ctx).dbTimeZoneMinutes), false));
}

void now(sqlite3_context* ctx, int, sqlite3_value**) {
  resultText(ctx, dateTimeText(wallClock(settingsOf(ctx).dbTimeZoneMinutes), true));
}

void systimestamp(sqlite3_context* ctx, int, sqlite3_value**) {
  const int zone = settingsOf(ctx).dbTimeZoneMinutes;
  resultText(ctx, dateTimeText(wallClock(zone), true) + " " + zoneText(zone));
}

// Only text that parses as a date or time is formatted. Other text comes back unchanged even when
// a pattern is given, and a number is turned into text only when there is no pattern.
void toChar(sqlite3_context* ctx, int argc, sqlite3_value** args) {
  sqlite3_value* v = args[0];
  if (sqlite3_value_type(v) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string_view text = textArgument(v);
  std::optional<DateTimeFields> parsed;
  if (sqlite3_value_type(v) == SQLITE_TEXT) parsed = parseDateTime(text);
  if (!parsed) {
    if (argc > 1 && sqlite3_value_type(v) != SQLITE_TEXT) {
      return resultError(ctx, "TO_CHAR: number formats are not supported by this server");
    }
    return resultText(ctx, std::string(text));
  }
  const DialectSettings& s = settingsOf(ctx);
  // Without a pattern argument, the default depends on whether the text carried a time of day. A
  // NULL or empty pattern argument does not fall back to these defaults; it returns the text as it
  // came.
  std::string pattern = argc > 1          ? std::string(textArgument(args[1]))
                        : parsed->hasTime ? s.formatTimestamp
                                          : s.formatDate;
  if (pattern.empty()) return resultText(ctx, std::string(text));
  auto formatted = types::datefmt::format(codecFields(*parsed), pattern, kMicroseconds, kEnglish);
  if (!formatted.ok()) return resultError(ctx, "TO_CHAR: " + formatted.error().message());
  resultText(ctx, *formatted);
}

void toDate(sqlite3_context* ctx, int argc, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string_view text = textArgument(args[0]);
  const std::string pattern =
      argc > 1 ? std::string(textArgument(args[1])) : settingsOf(ctx).formatDate;
  types::DateTimeFields f;
  // An empty pattern, whether from the settings or from a NULL or empty argument, means the text
  // is read by parseDateTime rather than by a format. Both branches fill the same fields, so the
  // output below has one form.
  if (pattern.empty()) {
    std::optional<DateTimeFields> parsed = parseDateTime(text);
    if (!parsed) return resultError(ctx, fmt::format("TO_DATE: \"{}\" is not a date", text));
    f = codecFields(*parsed);
  } else {
    auto read = types::datefmt::parse(text, pattern, kEnglish);
    if (!read.ok()) {
      return resultError(ctx, fmt::format("TO_DATE: \"{}\" does not match \"{}\": {}", text,
                                          pattern, read.error().message()));
    }
    f = *read;
  }
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", f.year, f.month, f.day,
                                f.hour, f.minute, f.second);
  // A fraction is written only when there is one, always with nine digits: 500000000 nanoseconds
  // append .500000000.
  if (f.nanos != 0) out += fmt::format(".{:09}", f.nanos);
  resultText(ctx, out);
}

void nvl2(sqlite3_context* ctx, int, sqlite3_value** args) {
  sqlite3_result_value(ctx, sqlite3_value_type(args[0]) != SQLITE_NULL ? args[1] : args[2]);
}

// Equal as the server compares: NULL matches NULL, a number matches a text that reads as it.
bool decodeMatches(sqlite3_value* x, sqlite3_value* search) {
  const int a = sqlite3_value_type(x);
  const int b = sqlite3_value_type(search);
  if (a == SQLITE_NULL || b == SQLITE_NULL) return a == b;
  const bool numberA = a == SQLITE_INTEGER || a == SQLITE_FLOAT;
  const bool numberB = b == SQLITE_INTEGER || b == SQLITE_FLOAT;
  if (numberA || numberB) {
    sqlite3_value* text = numberA ? search : x;
    // With a number on just one side, the other must read as a number too: 1 matches '1.0' but not
    // 'abc'. Without this test 'abc' would convert to 0 and match 0.
    if (!(numberA && numberB) && sqlite3_value_numeric_type(text) == SQLITE_TEXT) return false;
    return sqlite3_value_double(x) == sqlite3_value_double(search);
  }
  return textArgument(x) == textArgument(search);
}

void decode(sqlite3_context* ctx, int argc, sqlite3_value** args) {
  if (argc < 3) return resultError(ctx, "DECODE needs an expression, a search and a result");
  // Search and result pairs start at argument 1, and the first match wins. An argument left
  // without a partner is the default: with four arguments the loop stops at i = 3, which is
  // returned, while with five it stops at 5 and the result is NULL.
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    if (decodeMatches(args[0], args[i])) return sqlite3_result_value(ctx, args[i + 1]);
  }
  if (i < argc) return sqlite3_result_value(ctx, args[i]);
  sqlite3_result_null(ctx);
}

struct Registration {
  const char* name;
  int arguments;  // -1: any number
  // Lets SQLite reuse a result for equal arguments, so it must stay false for functions that read
  // the clock.
  bool deterministic;
  void (*function)(sqlite3_context*, int, sqlite3_value**);
};

}  // namespace

Status installDialectFunctions(sqlite3* db, const DialectSettings* settings) {
  // SQLite picks an entry by name and argument count and rejects other counts itself, so callbacks
  // with a fixed count index their arguments unchecked. DECODE takes any number and has to check
  // for itself.
  static constexpr Registration kFunctions[] = {
      {"SYSDATE", 0, false, sysdate},
      {"NOW", 0, false, now},
      {"SYSTIMESTAMP", 0, false, systimestamp},
      {"TO_CHAR", 1, true, toChar},
      {"TO_CHAR", 2, true, toChar},
      {"TO_DATE", 1, true, toDate},
      {"TO_DATE", 2, true, toDate},
      {"NVL2", 3, true, nvl2},
      {"DECODE", -1, true, decode},
  };
  // SQLite keeps this bare pointer and gets no destructor for it, so the settings must outlive the
  // connection. The cast only fits the C signature; callbacks read the settings as const.
  void* userData = const_cast<DialectSettings*>(settings);
  for (const Registration& r : kFunctions) {
    const int flags = SQLITE_UTF8 | (r.deterministic ? SQLITE_DETERMINISTIC : 0);
    if (sqlite3_create_function_v2(db, r.name, r.arguments, flags, userData, r.function, nullptr,
                                   nullptr, nullptr) != SQLITE_OK) {
      return serverError(kErrInternal,
                         fmt::format("dialect function {}: {}", r.name, sqlite3_errmsg(db)));
    }
  }
  return okStatus();
}

}  // namespace varn::server
