/*
 * Turns date-time patterns into a list of elements and uses that list both to write fields as text
 * and to read text back into fields. analysePattern splits the pattern by longest match; format
 * renders element by element, and parseWith drives a Reader whose position and fields the elements
 * advance. The afternoon marker and the zone sign are held back until the last element is read,
 * because they act on values that may come before or after them. Language 0 means Chinese month
 * and half-day words, other values English. Date parts that the pattern lacks come from today.
 */
#include "driver/types/date_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "driver/errors.h"
#include "driver/util/strings.h"

namespace varn::types::datefmt {
namespace {

// Index 0 is blank so that a month number indexes the table directly.
constexpr std::array<std::string_view, 13> kMonthNames{
    "",     "January", "February",  "March",   "April",    "May",     "June",
    "July", "August",  "September", "October", "November", "December"};
constexpr std::array<std::string_view, 13> kMonthAbbreviations{
    "", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kChineseMonth = "月";
constexpr std::string_view kChineseMorning = "上午";
constexpr std::string_view kChineseAfternoon = "下午";
constexpr std::int32_t kMaxFractionDigits = 9;

Error formatError(std::string_view detail) {
  return errors::RUZE_INVALID_DATETIME_FORMAT.raise(fmt::format("\t{}", detail));
}

Error valueError(std::string_view detail) {
  return errors::RUZE_INVALID_DATETIME_VALUE.raise(fmt::format("\t{}", detail));
}

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// upper must be a capital ASCII letter: adding 32 gives its small form. An empty word is refused,
// since find_first_not_of would report no mismatch in it.
bool allOf(std::string_view word, char upper) {
  return !word.empty() && word.find_first_not_of(std::string{
                              upper, static_cast<char>(upper + 32)}) == std::string_view::npos;
}

// The element a whole word names, nullopt for none. Year words are Y runs and fraction words F
// runs with an optional digit count, so that a run such as YYYYMMDD still splits into its
// elements.
Result<std::optional<Element>> getFormatElement(std::string_view word) {
  Element e;
  if (allOf(word, 'Y')) {
    e.kind = ElementKind::kYear;
    e.len = static_cast<std::int32_t>(word.size());
    return std::optional<Element>(e);
  }
  if (!word.empty() && (word.front() == 'F' || word.front() == 'f')) {
    const std::size_t lastF = word.find_last_of("Ff");
    const std::string_view head = word.substr(0, lastF + 1);
    const std::string_view count = word.substr(lastF + 1);
    // FF3 splits at its last F into FF and 3; FF3MM leaves 3MM behind, is no fraction word, and
    // the caller retries with a shorter prefix.
    if (allOf(head, 'F') && count.find_first_not_of("0123456789") == std::string_view::npos) {
      e.kind = ElementKind::kFraction;
      if (!count.empty()) {
        std::optional<std::int64_t> n = parseInt64(count);
        // Nanoseconds hold nine digits, so FF10 fails the whole pattern and is not retried as a
        // shorter word.
        if (!n || *n > kMaxFractionDigits) {
          return formatError(fmt::format("fraction digits \"{}\"", count));
        }
        e.len = static_cast<std::int32_t>(*n);
      }
      return std::optional<Element>(e);
    }
  }
  if (equalsIgnoreCase(word, "MONTH") || equalsIgnoreCase(word, "MON")) {
    e.kind = word.size() == 5 ? ElementKind::kMonth : ElementKind::kMon;
    // MONTH and month fix the case of the written name; a mixed spelling such as Month sets
    // neither flag and the table's spelling is used.
    e.upperCase = word == "MONTH" || word == "MON";
    e.lowerCase = word == "month" || word == "mon";
    return std::optional<Element>(e);
  }
  static constexpr std::pair<std::string_view, ElementKind> kFixed[] = {
      {"MM", ElementKind::kMm},   {"DD", ElementKind::kDd},     {"HH24", ElementKind::kHh24},
      {"HH", ElementKind::kHh12}, {"HH12", ElementKind::kHh12}, {"MI", ElementKind::kMi},
      {"SS", ElementKind::kSs},   {"TZH", ElementKind::kTzh},   {"TZM", ElementKind::kTzm},
      {"AM", ElementKind::kAmPm}, {"PM", ElementKind::kAmPm},
  };
  for (const auto& [name, kind] : kFixed) {
    if (equalsIgnoreCase(word, name)) {
      e.kind = kind;
      return std::optional<Element>(e);
    }
  }
  return std::optional<Element>();
}

// The longest prefix of `piece` that may name an element: only year and fraction words are
// longer than MONTH. Starting there keeps the longest-match search linear in the piece.
std::size_t longestCandidate(std::string_view piece) {
  constexpr std::size_t kLongestFixedWord = 5;
  std::size_t run = 0;
  // Letters compared without case: setting bit 5 lower-cases an ASCII letter.
  while (run < piece.size() && (piece[run] | 0x20) == (piece[0] | 0x20)) ++run;
  // For F the digits behind the run belong to the word as well, so FFFFFF9 is tried at its full 7
  // characters.
  if (piece[0] == 'F' || piece[0] == 'f') {
    run = piece.find_first_not_of("Ff");
    run = run == std::string_view::npos ? piece.size() : run;
    while (run < piece.size() && piece[run] >= '0' && piece[run] <= '9') ++run;
  }
  // The fixed words need up to five characters even when the run is short: YYYYMMDD has a run of
  // 4, is tried as YYYYM, then matches YYYY.
  return std::min(piece.size(), std::max(run, kLongestFixedWord));
}

Element literal(std::string_view text) {
  Element e;
  e.literal = std::string(text);
  return e;
}

Status store(Result<std::int32_t> value, std::int32_t& field) {
  VARN_ASSIGN_OR_RETURN(field, std::move(value));
  return Status();
}

bool isZone(ElementKind kind) {
  return kind == ElementKind::kTzh || kind == ElementKind::kTzm;
}

// Bytes of the UTF-8 sequence starting at `pos`, at least 1 and never past the end.
std::size_t utf8Length(std::string_view s, std::size_t pos) {
  // The lead byte states the length: E6 gives 3. A byte that is no continuation ends the count
  // early, so a broken sequence does not swallow the next character.
  const auto lead = static_cast<unsigned char>(s[pos]);
  std::size_t n = 1;
  if (lead >= 0xF0) {
    n = 4;
  } else if (lead >= 0xE0) {
    n = 3;
  } else if (lead >= 0xC0) {
    n = 2;
  }
  std::size_t len = 1;
  while (len < n && pos + len < s.size() &&
         (static_cast<unsigned char>(s[pos + len]) & 0xC0) == 0x80) {
    ++len;
  }
  return len;
}

// The last `digits` digits of |v|, zero-padded; a negative value keeps its sign in front.
std::string formatInt(std::int64_t v, std::int32_t digits) {
  // 2024 in 2 digits gives 24, 7 gives 07 and -5 gives -05, one character wider.
  std::string text = fmt::format("{:0>{}}", std::llabs(v), digits);
  if (text.size() > static_cast<std::size_t>(digits)) text.erase(0, text.size() - digits);
  return v < 0 ? "-" + text : text;
}

std::string applyCase(std::string_view name, const Element& e) {
  if (e.upperCase) return toUpper(name);
  if (e.lowerCase) return toLower(name);
  return std::string(name);
}

std::string formatElement(const Element& e, const DateTimeFields& f, std::int32_t scale,
                          std::int32_t language) {
  // An absent zone is written as zero, matching the plus sign that format puts in front.
  const std::int32_t zone = f.zone == kNoZone ? 0 : f.zone;
  // Keeps the index into the name tables inside 1 to 12 for fields that were not validated.
  const bool validMonth = f.month >= 1 && f.month <= 12;
  switch (e.kind) {
    case ElementKind::kLiteral:
      return e.literal;
    case ElementKind::kYear:
      return formatInt(f.year, e.len);
    case ElementKind::kMonth:
    case ElementKind::kMon:
      if (language == 0 || !validMonth) return fmt::format("{}{}", f.month, kChineseMonth);
      return applyCase(
          e.kind == ElementKind::kMonth ? kMonthNames[f.month] : kMonthAbbreviations[f.month], e);
    case ElementKind::kMm:
      return formatInt(f.month, 2);
    case ElementKind::kDd:
      return formatInt(f.day, 2);
    case ElementKind::kHh24:
      return formatInt(f.hour, 2);
    case ElementKind::kHh12:
      // Hours 0 and 12 both give 12, and 15 gives 03.
      return formatInt(f.hour % 12 == 0 ? 12 : f.hour % 12, 2);
    case ElementKind::kMi:
      return formatInt(f.minute, 2);
    case ElementKind::kSs:
      return formatInt(f.second, 2);
    case ElementKind::kFraction: {
      const std::int32_t digits = e.len >= 1 ? e.len : scale;
      // Padding to nine digits first puts the digits in decimal position: 5000000 becomes
      // 005000000, which cut to 3 digits is 005. The cut truncates and does not round.
      const std::string nine = formatInt(std::llabs(f.nanos), 9);
      return nine.substr(0, static_cast<std::size_t>(std::clamp(digits, 0, 9)));
    }
    case ElementKind::kTzh:
      return formatInt(std::abs(zone) / 60, 2);
    case ElementKind::kTzm:
      return formatInt(std::abs(zone) % 60, 2);
    case ElementKind::kAmPm: {
      const bool afternoon = f.hour >= 12;
      if (language == 0) {
        return std::string(afternoon ? kChineseAfternoon : kChineseMorning);
      }
      return afternoon ? "PM" : "AM";
    }
  }
  return "";
}

// Parsing state over one text: the fields built so far and the markers applied at the end.
struct Reader {
  std::string_view text;
  std::size_t pos = 0;
  std::int32_t language = 0;
  DateTimeFields fields;
  std::int32_t currentYear = 0;
  bool pm = false;
  bool tzNegative = false;

  // Up to `limit` letters and digits from the position.
  std::string_view word(std::size_t limit) {
    // The limit is what lets 20240506 split into 2024, 05 and 06 under YYYYMMDD, where no
    // separator ends a number.
    std::size_t end = pos;
    while (end < text.size() && end - pos < limit && isAsciiAlnum(text[end])) ++end;
    const std::string_view w = text.substr(pos, end - pos);
    pos = end;
    return w;
  }

  Result<std::int32_t> number(std::size_t limit, std::string_view what) {
    const std::string_view w = word(limit);
    std::optional<std::int64_t> n = parseInt64(w);
    if (!n || *n > std::numeric_limits<std::int32_t>::max())
      return formatError(fmt::format("{} \"{}\" is not a number", what, w));
    return static_cast<std::int32_t>(*n);
  }

  // Text that is no number is a format error, a number outside lo to hi a value error: month ab
  // and month 13 fail differently.
  Result<std::int32_t> ranged(std::size_t limit, std::string_view what, std::int32_t lo,
                              std::int32_t hi) {
    VARN_ASSIGN_OR_RETURN(std::int32_t n, number(limit, what));
    if (n < lo || n > hi) return valueError(fmt::format("{} {} out of range", what, n));
    return n;
  }

  Result<std::int32_t> monthName(bool abbreviated) {
    if (language == 0) {
      // The Chinese form is a number followed by the mark, so the search for the mark finds where
      // the number ends; no padding is needed.
      const std::size_t mark = text.find(kChineseMonth, pos);
      if (mark == std::string_view::npos) return formatError("no month mark");
      std::optional<std::int64_t> n = parseInt64(text.substr(pos, mark - pos));
      if (!n) return formatError("month is not a number");
      if (*n < 1 || *n > 12) return valueError(fmt::format("month {}", *n));
      pos = mark + kChineseMonth.size();
      return static_cast<std::int32_t>(*n);
    }
    const std::string_view rest = text.substr(pos);
    for (std::int32_t m = 1; m <= 12; ++m) {
      const std::string_view name = abbreviated ? kMonthAbbreviations[m] : kMonthNames[m];
      if (startsWithIgnoreCase(rest, name)) {
        pos += name.size();
        return m;
      }
    }
    return formatError("no month name");
  }

  Status zonePart(std::int32_t max, std::int32_t minutesPerUnit, std::string_view what) {
    // Reading text[pos] is in bounds because parseWith calls read only while text remains.
    if (text[pos] == '+' || text[pos] == '-') {
      // The sign is only remembered: -05:30 adds 300 and 30 to 330 here, and parseWith negates the
      // sum. Negating the hour at once would give -270.
      tzNegative = text[pos] == '-';
      ++pos;
    }
    VARN_ASSIGN_OR_RETURN(std::int32_t n, ranged(2, what, 0, max));
    fields.zone = (fields.zone == kNoZone ? 0 : fields.zone) + n * minutesPerUnit;
    return Status();
  }

  Status dayHalf() {
    std::size_t end = pos;
    for (int i = 0; i < 2; ++i) {
      if (end >= text.size()) return formatError("no AM/PM marker");
      // Counts two characters and not two bytes: PM takes 2 bytes, the Chinese markers 6.
      end += utf8Length(text, end);
    }
    const std::string_view marker = text.substr(pos, end - pos);
    pm = language == 0 ? marker == kChineseAfternoon : equalsIgnoreCase(marker, "PM");
    pos = end;
    return Status();
  }

  Status read(const Element& e) {
    switch (e.kind) {
      case ElementKind::kLiteral:
        // The literal is passed over by length and not compared, so 2024/05/06 can be read under
        // YYYY-MM-DD. min keeps pos from going past the end.
        pos = std::min(text.size(), pos + e.literal.size());
        return Status();
      case ElementKind::kYear: {
        if (e.len >= 4) {
          return store(number(e.len, "year"), fields.year);
        }
        // A short year borrows the leading digits of the current year.
        const std::string_view digits = word(e.len);
        const std::string current = fmt::format("{:04}", currentYear);
        // With 2024 as the current year, 31 under YY is put behind 20 to give 2031, and 031 under
        // YYY behind 2 for the same year.
        std::optional<std::int64_t> n =
            parseInt64(current.substr(0, 4 - e.len) + std::string(digits));
        // Without the empty test the borrowed digits alone would parse, giving year 20 under YY.
        if (!n || digits.empty()) return formatError(fmt::format("year \"{}\"", digits));
        fields.year = static_cast<std::int32_t>(*n);
        return Status();
      }
      case ElementKind::kMonth:
      case ElementKind::kMon:
        return store(monthName(e.kind == ElementKind::kMon), fields.month);
      case ElementKind::kMm:
        return store(ranged(2, "month", 1, 12), fields.month);
      case ElementKind::kDd:
        return store(ranged(2, "day", 1, 31), fields.day);
      case ElementKind::kHh24:
        return store(ranged(2, "hour", 0, 23), fields.hour);
      case ElementKind::kHh12:
        return store(ranged(2, "hour", 1, 12), fields.hour);
      case ElementKind::kMi:
        return store(ranged(2, "minute", 0, 59), fields.minute);
      case ElementKind::kSs:
        return store(ranged(2, "second", 0, 59), fields.second);
      case ElementKind::kFraction: {
        const std::size_t start = pos;
        VARN_ASSIGN_OR_RETURN(std::int32_t n,
                              number(e.len >= 1 ? e.len : kMaxFractionDigits, "fraction"));
        if (n < 0) return valueError("negative fraction");
        std::int32_t nanos = n;
        // The digits read count as decimal places: 5 is padded to 500000000 and 123 to 123000000.
        // Nine digits at most keep this inside 32 bits.
        for (auto k = static_cast<std::int32_t>(pos - start); k < kMaxFractionDigits; ++k)
          nanos *= 10;
        fields.nanos = nanos;
        return Status();
      }
      case ElementKind::kTzh:
        return zonePart(23, 60, "zone hour");
      case ElementKind::kTzm:
        return zonePart(59, 1, "zone minute");
      case ElementKind::kAmPm:
        return dayHalf();
    }
    return Status();
  }
};

Result<DateTimeFields> parseWith(std::string_view text, const std::vector<Element>& elements,
                                 std::int32_t language, const DateTimeFields& today) {
  Reader r;
  r.text = trim(text);
  r.language = language;
  r.fields = DateTimeFields{today.year, today.month, today.day};
  r.currentYear = today.year;
  bool twelveHourClock = false;
  for (const Element& e : elements) {
    // Blanks in the text are skipped before an element, except where the pattern asks for one:
    // there the literal consumes it.
    const bool spaceLiteral = e.kind == ElementKind::kLiteral && e.literal == " ";
    if (!spaceLiteral) {
      while (r.pos < r.text.size() && r.text[r.pos] == ' ') ++r.pos;
    }
    // Each element needs at least one character left, and the element readers rely on this.
    if (r.pos >= r.text.size()) return formatError("text ends before the pattern");
    VARN_TRY(r.read(e));
    twelveHourClock = twelveHourClock || e.kind == ElementKind::kHh12;
  }
  if (r.pos < r.text.size()) {
    return valueError(fmt::format("unexpected \"{}\"", r.text.substr(r.pos)));
  }
  DateTimeFields& f = r.fields;
  // Only a 12-hour element reads 12 as midnight; an HH24 hour is taken as it is.
  if (twelveHourClock) {
    // 3 PM becomes 15, 12 PM stays 12 and 12 AM becomes 0. This waits for the end because the
    // marker may stand before the hour.
    if (r.pm && f.hour < 12) f.hour += 12;
    if (!r.pm && f.hour == 12) f.hour = 0;
  }
  if (r.tzNegative && f.zone != kNoZone) f.zone = -f.zone;
  // Checked when year and month are final, since reading DD alone accepts up to 31: day 29 passes
  // for February 2024 and fails for 2023.
  if (f.day < 1 || f.day > datetime::daysInMonth(f.year, f.month)) {
    return valueError(fmt::format("day {} in {}-{}", f.day, f.year, f.month));
  }
  if (f.zone != kNoZone && (f.zone < kMinZoneMinutes || f.zone > kMaxZoneMinutes)) {
    return valueError(fmt::format("zone {} minutes", f.zone));
  }
  return f;
}

}  // namespace

Result<std::vector<Element>> analysePattern(std::string_view pattern) {
  pattern = trim(pattern);
  std::vector<Element> out;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    if (!isAsciiAlnum(pattern[pos])) {
      const std::size_t len = utf8Length(pattern, pos);
      out.push_back(literal(pattern.substr(pos, len)));
      pos += len;
      continue;
    }
    std::size_t end = pos;
    while (end < pattern.size() && isAsciiAlnum(pattern[end])) ++end;
    std::string_view piece = pattern.substr(pos, end - pos);
    pos = end;
    while (!piece.empty()) {
      std::optional<Element> found;
      std::size_t len = longestCandidate(piece);
      // Longest first, so that MONTH is not taken for MON and HH24 not for HH.
      for (; len > 0; --len) {
        VARN_ASSIGN_OR_RETURN(found, getFormatElement(piece.substr(0, len)));
        if (found) break;
      }
      if (!found) {
        // The rest of the run becomes one literal, because nothing at its start names an element.
        out.push_back(literal(piece));
        break;
      }
      // The sign belongs to the zone value: format writes it itself and zonePart reads it, so
      // keeping the literal would write it twice.
      if (isZone(found->kind) && !out.empty() && out.back().kind == ElementKind::kLiteral &&
          (out.back().literal == "+" || out.back().literal == "-")) {
        out.pop_back();
      }
      out.push_back(*found);
      piece.remove_prefix(len);
    }
  }
  return out;
}

Result<std::string> format(const DateTimeFields& fields, std::string_view pattern,
                           std::int32_t scale, std::int32_t language) {
  VARN_ASSIGN_OR_RETURN(std::vector<Element> elements, analysePattern(pattern));
  std::string out;
  bool signWritten = false;
  for (const Element& e : elements) {
    // The sign goes before the first zone element and not again, so -330 minutes under TZH:TZM
    // gives -05:30.
    if (isZone(e.kind) && !signWritten) {
      out += fields.zone != kNoZone && fields.zone < 0 ? '-' : '+';
      signWritten = true;
    }
    out += formatElement(e, fields, scale, language);
  }
  return out;
}

Result<DateTimeFields> parse(std::string_view text, std::string_view pattern,
                             std::int32_t language) {
  VARN_ASSIGN_OR_RETURN(std::vector<Element> elements, analysePattern(pattern));
  // The clock is read once per call; the overload with today lets the caller fix the date and get
  // repeatable results.
  return parseWith(text, elements, language, datetime::toDTFromUnix(std::time(nullptr), 0));
}

Result<DateTimeFields> parse(std::string_view text, std::string_view pattern, std::int32_t language,
                             const DateTimeFields& today) {
  VARN_ASSIGN_OR_RETURN(std::vector<Element> elements, analysePattern(pattern));
  return parseWith(text, elements, language, today);
}

}  // namespace varn::types::datefmt
