/*
 * Turns date-time and decimal texts into checked parts. The small readers share one position in
 * the text: parseDateTime hands it to the date, time and zone readers in turn, and each moves it
 * past what it accepted. A text counts only when that position finishes exactly at its end, so
 * trailing characters refuse it whole. isDecimalText stands apart and only judges the form of a
 * number.
 */
#include "server/engine/cell.h"

#include <cctype>

namespace varn::server {
namespace {

// Reads exactly `width` digits at `pos`.
std::optional<int> digits(std::string_view s, std::size_t& pos, std::size_t width) {
  // Tested first so that the reads below stay inside the text; on failure `pos` is unmoved.
  if (pos + width > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  pos += width;
  return v;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// `month` must be 1 to 12, as it indexes the table; parseDate tests it before calling. February
// has 28 days in 1900 and 29 in 2000.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Years before 1 carry a leading minus, as the wire stores them ("-0044-03-15").
bool parseDate(std::string_view s, std::size_t& pos, DateTimeFields& f) {
  const bool beforeYearOne = expect(s, pos, '-');
  auto y = digits(s, pos, 4);
  if (y && beforeYearOne) *y = -*y;
  if (!y || !expect(s, pos, '-')) return false;
  auto m = digits(s, pos, 2);
  if (!m || !expect(s, pos, '-')) return false;
  auto d = digits(s, pos, 2);
  if (!d || *m < 1 || *m > 12 || *d < 1 || *d > daysInMonth(*y, *m)) return false;
  f.hasDate = true;
  f.year = *y;
  f.month = *m;
  f.day = *d;
  return true;
}

bool parseTime(std::string_view s, std::size_t& pos, DateTimeFields& f) {
  auto h = digits(s, pos, 2);
  if (!h || !expect(s, pos, ':')) return false;
  auto mi = digits(s, pos, 2);
  if (!mi || !expect(s, pos, ':')) return false;
  auto sec = digits(s, pos, 2);
  if (!sec || *h > 23 || *mi > 59 || *sec > 59) return false;
  f.hasTime = true;
  f.hour = *h;
  f.minute = *mi;
  f.second = *sec;
  if (expect(s, pos, '.')) {
    int n = 0;
    // The first fraction digit is worth 100,000,000 ns and the next a tenth of that: ".25" gives
    // 200,000,000 + 50,000,000.
    int scale = 100000000;
    std::size_t start = pos;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      if (pos - start == 9) return false;
      n += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return false;
    f.nanos = n;
  }
  return true;
}

bool parseZone(std::string_view s, std::size_t& pos, DateTimeFields& f) {
  if (expect(s, pos, 'Z')) {
    f.zoneMinutes = 0;
    return true;
  }
  if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return false;
  int sign = s[pos] == '-' ? -1 : 1;
  ++pos;
  auto h = digits(s, pos, 2);
  if (!h || !expect(s, pos, ':')) return false;
  auto m = digits(s, pos, 2);
  // The sign covers hours and minutes together, so "-05:30" becomes -330; offsets beyond 14 hours
  // either way are refused.
  if (!m || *m > 59 || *h * 60 + *m > 14 * 60) return false;
  f.zoneMinutes = sign * (*h * 60 + *m);
  return true;
}

}  // namespace

std::optional<DateTimeFields> parseDateTime(std::string_view text) {
  DateTimeFields f;
  std::size_t pos = 0;
  // A time alone has its colon at index 2; a date its dash at index 4.
  if (text.size() > 2 && text[2] == ':') {
    if (!parseTime(text, pos, f)) return std::nullopt;
  } else {
    if (!parseDate(text, pos, f)) return std::nullopt;
    // A space may also stand before a zone, so the character three places on decides: "2024-01-02
    // +08:00" has '8' there, not a colon, and goes on to parseZone.
    if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T') && pos + 3 < text.size() &&
        text[pos + 3] == ':') {
      ++pos;
      if (!parseTime(text, pos, f)) return std::nullopt;
    }
  }
  if (pos < text.size()) {
    if (text[pos] == ' ') ++pos;
    if (!parseZone(text, pos, f)) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  return f;
}

types::DateTimeFields codecFields(const DateTimeFields& parsed) {
  types::DateTimeFields f;
  f.year = parsed.year;
  f.month = parsed.month;
  f.day = parsed.day;
  f.hour = parsed.hour;
  f.minute = parsed.minute;
  f.second = parsed.second;
  f.nanos = parsed.nanos;
  // "Z" sets a zone of 0, which is not the same as leaving the zone unset.
  if (parsed.zoneMinutes) f.zone = *parsed.zoneMinutes;
  return f;
}

// Accepts "5." and ".5", but refuses "-.", "1e3" and anything with spaces.
bool isDecimalText(std::string_view text) {
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  std::size_t digitsSeen = 0;
  bool point = false;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c >= '0' && c <= '9') {
      ++digitsSeen;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digitsSeen > 0;
}

}  // namespace varn::server
