/*
 * Turns year-month and day-time intervals from wire bytes or an SQL literal such as INTERVAL '1-2'
 * YEAR TO MONTH into structs, and back into either form. Each value carries a scale word that
 * packs its kind, leading precision and seconds precision, and the kind decides which fields
 * count. Parsing from text checks the fields against the precision before the value is marked
 * valid, while reading from bytes takes them as they come. Encoding can first convert to another
 * scale, with rounding. Year-month fields carry their own signs; day-time fields are magnitudes
 * with one shared negative flag.
 */
#include "varn/interval.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "driver/errors.h"
#include "driver/util/strings.h"

namespace varn::types {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kMaxLeadPrec = 9;
constexpr std::int64_t kMicrosPerSecond = 1'000'000;

Error invalid(std::string_view detail) {
  return errors::RUZE_INVALID_TIME_INTERVAL.raise(fmt::format("\t{}", detail));
}

std::int32_t readInt32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

void writeInt32(Bytes& out, std::int64_t value) {
  // Keeps only the low 32 bits, so a caller with a wider value has to test fitsInt32 first, as the
  // day-time encoder does.
  const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The scale word holds the kind in bits 8 to 15, the leading precision in bits 4 to 7 and the
// seconds precision in bits 0 to 3. A word ending in 0x26 thus means precisions 2 and 6.
std::int32_t kindOf(std::int32_t scale) {
  return (scale >> 8) & 0xff;
}
std::int32_t leadPrecOf(std::int32_t scale) {
  return (scale >> 4) & 0xf;
}
std::int32_t secPrecOf(std::int32_t scale) {
  return scale & 0xf;
}

std::int32_t digitCount(std::int64_t v) {
  // Negating as unsigned gives the right magnitude even for the smallest 64-bit value, whose
  // signed negation would overflow. Zero counts as one digit.
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::int32_t n = 1;
  while (u >= 10) {
    u /= 10;
    ++n;
  }
  return n;
}

std::string padded(std::int64_t v, std::int32_t width) {
  // The sign is dropped, so callers write their own minus. A number longer than the width is kept
  // whole.
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return fmt::format("{:0>{}}", u, std::max(width, 0));
}

bool fitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

Result<std::int32_t> parseInt32(std::string_view text) {
  std::optional<std::int64_t> v = parseInt64(text);
  if (!v || !fitsInt32(*v)) return invalid(fmt::format("not a 32-bit number: \"{}\"", text));
  return static_cast<std::int32_t>(*v);
}

// ---- year-month ---------------------------------------------------------------------------

// The leading precision written in parentheses after the leading word, else the digits typed
// for the leading value, else 2.
Result<std::int32_t> ymLeadPrec(std::string_view text, std::string_view leadWord) {
  const std::size_t word = text.find(leadWord);
  const std::size_t open = text.find('(', word);
  if (open != std::string_view::npos) {
    const std::size_t close = text.find(')', open);
    if (close == std::string_view::npos) return invalid("missing \")\"");
    const std::string_view inside = trim(text.substr(open + 1, close - open - 1));
    if (inside.empty()) return invalid("empty precision");
    return parseInt32(inside);
  }
  // Without parentheses the characters between the quotes are counted, leaving out a sign and
  // stopping at the dash, so '123-4' gives 3.
  const std::size_t q1 = text.find('\'');
  const std::size_t q2 = q1 == std::string_view::npos ? q1 : text.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return 2;
  std::string_view lead = trim(text.substr(q1 + 1, q2 - q1 - 1));
  if (!lead.empty() && (lead.front() == '+' || lead.front() == '-')) lead.remove_prefix(1);
  return static_cast<std::int32_t>(lead.substr(0, lead.find('-')).size());
}

bool stripQuotes(std::string_view& s) {
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
    s = trim(s.substr(1, s.size() - 2));
    return true;
  }
  return false;
}

}  // namespace

Result<VarnIntervalYM> newVarnIntervalYMByBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kIntervalYmWireLength) {
    return invalid(fmt::format("year-month value of {} bytes", bytes.size()));
  }
  VarnIntervalYM v;
  const std::int32_t years = readInt32(bytes, 0);
  const std::int32_t months = readInt32(bytes, 4);
  v.scaleForSvr = readInt32(bytes, 8);
  v.leadScale = leadPrecOf(v.scaleForSvr);
  v.type = static_cast<std::uint8_t>(kindOf(v.scaleForSvr));
  if (v.type == kYear || v.type == kYearToMonth) v.years = years;
  if (v.type == kYearToMonth || v.type == kMonth) v.months = months;
  v.valid = true;
  return v;
}

Result<VarnIntervalYM> newVarnIntervalYMByString(std::string_view input) {
  const std::string upper = toUpper(trim(input));
  const std::string_view text = upper;
  // The views point into upper, which has to outlive them. Splitting at spaces means the quoted
  // value must be one word, directly after INTERVAL, with the qualifier third.
  const std::vector<std::string_view> parts = split(text, ' ');
  if (parts.size() < 3 || parts[0] != "INTERVAL" ||
      !(parts[2].starts_with("YEAR") || parts[2].starts_with("MONTH"))) {
    return invalid(fmt::format("not a year-month interval: \"{}\"", input));
  }
  const bool hasYear = text.find("YEAR") != std::string_view::npos;
  const bool hasMonth = text.find("MONTH") != std::string_view::npos;
  std::uint8_t kind = 0;
  if (text.find("TO") != std::string_view::npos) {
    if (!hasYear || !hasMonth) return invalid("a range needs YEAR TO MONTH");
    kind = kYearToMonth;
  } else if (hasYear != hasMonth) {
    kind = hasYear ? kYear : kMonth;
  } else {
    return invalid("YEAR and MONTH without TO");
  }
  VARN_ASSIGN_OR_RETURN(std::int32_t prec, ymLeadPrec(text, kind == kMonth ? "MONTH" : "YEAR"));
  // The precision shares the scale word with the kind: more than 9 would corrupt it.
  if (prec < 0 || prec > kMaxLeadPrec) return invalid(fmt::format("leading precision {}", prec));

  std::string_view value = trim(parts[1]);
  // The sign may stand inside or outside the quotes. '-1-2' loses its quotes here and then its
  // sign; -'1-2' loses its sign first and its quotes in the second call below.
  bool quoted = stripQuotes(value);
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value = trim(value.substr(1));
  }
  quoted = stripQuotes(value) || quoted;
  if (!quoted) return invalid("the value must be quoted");

  std::int32_t lead = 0;
  std::int32_t months = 0;
  if (kind == kYearToMonth) {
    // The last dash parts years from months: 1-2 gives 1 and 2, and 1- gives 1 and 0. A dash at
    // the very start is not a separator, so the whole text then goes to parseInt32.
    const std::size_t dash = value.rfind('-');
    if (dash != std::string_view::npos && dash != 0) {
      VARN_ASSIGN_OR_RETURN(lead, parseInt32(value.substr(0, dash)));
      const std::string_view rest = value.substr(dash + 1);
      if (!rest.empty()) {
        VARN_ASSIGN_OR_RETURN(months, parseInt32(rest));
      }
    } else {
      VARN_ASSIGN_OR_RETURN(lead, parseInt32(value));
    }
  } else {
    VARN_ASSIGN_OR_RETURN(lead, parseInt32(value));
  }
  // With precision 2 the limit is 100 and the leading value may run from -99 to 99. As the
  // precision is at most 9, negating the value below cannot overflow.
  std::int64_t limit = 1;
  for (std::int32_t i = 0; i < prec; ++i) limit *= 10;
  if (lead < -(limit - 1) || lead > limit - 1) {
    return invalid(fmt::format("{} does not fit precision {}", lead, prec));
  }
  // Both fields take the sign because convertTo and toString treat them as separately signed
  // numbers.
  if (negative) {
    lead = -lead;
    months = -months;
  }
  VarnIntervalYM v;
  v.type = kind;
  v.leadScale = prec;
  v.scaleForSvr = intervalScale(kind, prec);
  if (kind == kMonth) {
    v.months = lead;
  } else {
    v.years = lead;
    v.months = months;
  }
  VARN_TRY(v.checkScale(prec));
  v.valid = true;
  return v;
}

std::string VarnIntervalYM::toString() const {
  if (!valid) return "";
  std::string out = "INTERVAL ";
  if (type > kMonth) return out;
  // One minus goes before the quotes, where newVarnIntervalYMByString accepts it, because padded
  // drops the signs. Years -5 and months -3 at precision 2 read INTERVAL -'05-03' YEAR(2) TO
  // MONTH.
  if (years < 0 || months < 0) out += '-';
  switch (type) {
    case kYear:
      return out + fmt::format("'{}' YEAR({})", padded(years, leadScale), leadScale);
    case kYearToMonth:
      return out + fmt::format("'{}-{}' YEAR({}) TO MONTH", padded(years, leadScale),
                               padded(months, 2), leadScale);
    default:
      return out + fmt::format("'{}' MONTH({})", padded(months, leadScale), leadScale);
  }
}

Status VarnIntervalYM::checkScale(std::int32_t leadPrec) const {
  const std::int64_t lead = type == kMonth ? months : years;
  if (leadPrec < digitCount(lead)) {
    return invalid(fmt::format("{} does not fit precision {}", lead, leadPrec));
  }
  // A plain month interval may exceed 11, as its months are the leading field. The widening lets
  // std::abs take the smallest 32-bit value.
  if (type == kYearToMonth && std::abs(static_cast<std::int64_t>(months)) > 11) {
    return invalid(fmt::format("{} months", months));
  }
  return Status();
}

Result<VarnIntervalYM> VarnIntervalYM::convertTo(std::int32_t scale) const {
  // Everything goes through a total in months. Division truncates toward zero, so y and m share
  // the sign of the total: -1 year and -7 months make -19, which splits into -1 and -7.
  const std::int64_t total = static_cast<std::int64_t>(years) * 12 + months;
  const std::int64_t y = total / 12;
  const std::int64_t m = total % 12;
  const std::int32_t kind = kindOf(scale);
  const std::int32_t prec = leadPrecOf(scale);
  std::int64_t newYears = 0;
  std::int64_t newMonths = 0;
  if (kind == kYear) {
    // Six months or more round away from zero: 1-7 becomes 2 years and -1-7 becomes -2.
    newYears = y + (m >= 6 ? 1 : 0) - (m <= -6 ? 1 : 0);
  } else if (kind == kYearToMonth) {
    newYears = y;
    newMonths = m;
  } else if (kind == kMonth) {
    newMonths = total;
  }
  const std::int64_t lead = kind == kMonth ? newMonths : newYears;
  // A requested precision above 9 can admit values past 32 bits, which the fields and the wire
  // cannot hold, so the range is tested too.
  if (prec < digitCount(lead) || !fitsInt32(lead)) {
    return invalid(fmt::format("{} does not fit precision {}", lead, prec));
  }
  VarnIntervalYM v = *this;
  v.years = static_cast<std::int32_t>(newYears);
  v.months = static_cast<std::int32_t>(newMonths);
  v.type = static_cast<std::uint8_t>(kind);
  v.leadScale = prec;
  v.scaleForSvr = scale;
  return v;
}

Result<Bytes> VarnIntervalYM::encode(std::int32_t scale) const {
  // The value is first held to its own precision, whether or not a conversion follows. A scale of
  // 0 asks for the value's own scale.
  VARN_TRY(checkScale(leadScale));
  VarnIntervalYM target = *this;
  if (scale == 0) {
    scale = scaleForSvr;
  } else if (scale != scaleForSvr) {
    VARN_ASSIGN_OR_RETURN(target, convertTo(scale));
  }
  Bytes out;
  out.reserve(kIntervalYmWireLength);
  writeInt32(out, target.years);
  writeInt32(out, target.months);
  writeInt32(out, scale);
  return out;
}

// ---- day-time -----------------------------------------------------------------------------

namespace {

// The order matters: newVarnIntervalDTByString uses the value as an index into its list of leading
// words. kNone has no word there, and dtKind yields no kind that leads to it.
enum class Lead { kDay, kHour, kMinute, kSecond, kNone };

Lead leadOf(std::int32_t kind) {
  // The range tests need the day kinds, and likewise the hour kinds, to be numbered with no
  // foreign kind between their ends.
  if (kind >= kDay && kind <= kDayToSecond) return Lead::kDay;
  if (kind >= kHour && kind <= kHourToSecond) return Lead::kHour;
  if (kind == kMinute || kind == kMinuteToSecond) return Lead::kMinute;
  if (kind == kSecond) return Lead::kSecond;
  return Lead::kNone;
}

bool hasSeconds(std::int32_t kind) {
  return kind == kDayToSecond || kind == kHourToSecond || kind == kMinuteToSecond ||
         kind == kSecond;
}

// Which of days, hours, minutes, seconds (with fraction) a kind carries.
struct FieldMask {
  bool days, hours, minutes, seconds;
};

FieldMask fieldsOf(std::int32_t kind) {
  switch (kind) {
    case kDay:
      return {true, false, false, false};
    case kDayToHour:
      return {true, true, false, false};
    case kDayToMinute:
      return {true, true, true, false};
    case kDayToSecond:
      return {true, true, true, true};
    case kHour:
      return {false, true, false, false};
    case kHourToMinute:
      return {false, true, true, false};
    case kHourToSecond:
      return {false, true, true, true};
    case kMinute:
      return {false, false, true, false};
    case kMinuteToSecond:
      return {false, false, true, true};
    case kSecond:
      return {false, false, false, true};
    default:
      return {false, false, false, false};
  }
}

std::int64_t leadField(const VarnIntervalDT& v) {
  switch (leadOf(v.type)) {
    case Lead::kDay:
      return v.days;
    case Lead::kHour:
      return v.hours;
    case Lead::kMinute:
      return v.minutes;
    default:
      return v.seconds;
  }
}

// Rounds the fraction to `prec` digits; a carry into the seconds climbs only into the fields
// the target kind has.
void convertMSecond(VarnIntervalDT& v, std::int32_t prec, std::int32_t sourceSecScale) {
  // Nothing to do if the target keeps six digits, or at least as many as the source had. A target
  // precision of 0 goes on whatever the source scale.
  if (prec >= 6 || (prec != 0 && sourceSecScale <= prec)) return;
  // d is the unit of the first dropped digit. For precision 2 it is 1000: a fraction of 123456
  // gives q = 123, the last digit 3 rounds down, and 12 x 1000 x 10 leaves 120000.
  std::int64_t d = 1;
  for (std::int32_t i = 0; i < 5 - prec; ++i) d *= 10;
  const std::int64_t q = v.fraction / d;
  v.fraction = (q / 10 + (q % 10 >= 5 ? 1 : 0)) * d * 10;
  if (v.fraction < kMicrosPerSecond) return;
  v.fraction = 0;
  const FieldMask f = fieldsOf(v.type);
  // A field wraps at 59, or at 23 for hours, only if the kind has the next larger one. In MINUTE
  // TO SECOND, 59 minutes and 59.9 seconds rounded to precision 0 become 60 minutes and 0 seconds.
  if (v.seconds != 59 || v.type == kSecond) {
    ++v.seconds;
    return;
  }
  v.seconds = 0;
  if (v.minutes != 59 || !f.hours) {
    ++v.minutes;
    return;
  }
  v.minutes = 0;
  if (v.hours != 23 || !f.days) {
    ++v.hours;
    return;
  }
  v.hours = 0;
  ++v.days;
}

std::string fractionText(const VarnIntervalDT& v) {
  // Cuts, without rounding, after padding to six digits: a fraction of 5000 at scale 3 is .005. At
  // scale 0 the point goes too.
  const std::string six = padded(v.fraction, 6);
  const auto digits = static_cast<std::size_t>(std::clamp(v.secScale, 0, 6));
  const std::string cut = six.substr(0, std::min(digits, six.size()));
  return cut.empty() ? cut : "." + cut;
}

// Finds `word` in `qualifier` and reads "(a)" or "(a, b)" right after it; -1 for a number that
// is not given.
struct Precisions {
  std::int32_t first = -1;
  std::int32_t second = -1;
};

Result<Precisions> precisionsAfter(std::string_view qualifier, std::string_view word) {
  Precisions p;
  const std::size_t at = qualifier.find(word);
  // A missing word, parenthesis or number is no error here: the -1 stays and the caller picks a
  // default. Only a number that parseInt32 refuses makes the call fail.
  if (at == std::string_view::npos) return p;
  std::string_view rest = qualifier.substr(at + word.size());
  const std::size_t lead = rest.find_first_not_of(' ');
  if (lead == std::string_view::npos || rest[lead] != '(') return p;
  rest.remove_prefix(lead + 1);
  const std::size_t close = rest.find(')');
  if (close == std::string_view::npos) return p;
  const std::string_view inside = rest.substr(0, close);
  const std::size_t comma = inside.find(',');
  const std::string_view a = trim(inside.substr(0, comma));
  if (!a.empty()) {
    VARN_ASSIGN_OR_RETURN(p.first, parseInt32(a));
  }
  if (comma != std::string_view::npos) {
    const std::string_view b = trim(inside.substr(comma + 1));
    if (!b.empty()) {
      VARN_ASSIGN_OR_RETURN(p.second, parseInt32(b));
    }
  }
  return p;
}

Result<std::uint8_t> dtKind(std::string_view qualifier) {
  constexpr std::array<std::string_view, 4> kWords{"DAY", "HOUR", "MINUTE", "SECOND"};
  std::size_t lead = kWords.size();
  // Searching from the largest unit down finds the leading word, since a range runs from a larger
  // unit to a smaller one. HOUR TO DAY is taken as led by DAY and refused below, as DAY is not
  // looked for after TO.
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (qualifier.find(kWords[i]) != std::string_view::npos) {
      lead = i;
      break;
    }
  }
  if (lead == kWords.size()) return invalid("no interval qualifier");
  const std::size_t to = qualifier.find("TO");
  if (to == std::string_view::npos) {
    constexpr std::array<std::uint8_t, 4> kSingle{kDay, kHour, kMinute, kSecond};
    return kSingle[lead];
  }
  const std::string_view end = qualifier.substr(to + 2);
  std::size_t last = kWords.size();
  for (std::size_t i = 1; i < kWords.size(); ++i) {
    if (end.find(kWords[i]) != std::string_view::npos) {
      last = i;
      break;
    }
  }
  // Rows: lead DAY, HOUR, MINUTE; columns: end HOUR, MINUTE, SECOND; 0 marks no such range.
  constexpr std::uint8_t kRanges[3][3] = {{kDayToHour, kDayToMinute, kDayToSecond},
                                          {0, kHourToMinute, kHourToSecond},
                                          {0, 0, kMinuteToSecond}};
  // The first two tests guard the table lookup: a missing end word or a lead of SECOND would index
  // outside it.
  if (last == kWords.size() || lead >= 3 || kRanges[lead][last - 1] == 0) {
    return invalid(fmt::format("unknown interval range \"{}\"", qualifier));
  }
  return kRanges[lead][last - 1];
}

// The number of whole pieces a kind's value has, and whether a fraction piece may follow.
std::size_t wholePieces(std::uint8_t kind) {
  const FieldMask f = fieldsOf(kind);
  return static_cast<std::size_t>(f.days) + f.hours + f.minutes + f.seconds;
}

Result<std::int64_t> fractionMicros(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return invalid(fmt::format("bad fraction \"{}\"", digits));
  }
  std::int64_t micros = 0;
  // Pads on the right and drops what follows the sixth digit: 5 gives 500000 and 1234567 gives
  // 123456.
  for (std::size_t i = 0; i < 6; ++i)
    micros = micros * 10 + (i < digits.size() ? digits[i] - '0' : 0);
  return micros;
}

}  // namespace

Result<VarnIntervalDT> newVarnIntervalDTByBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kIntervalDtWireLength) {
    return invalid(fmt::format("day-time value of {} bytes", bytes.size()));
  }
  VarnIntervalDT v;
  // The scale word is read first, although it comes last, because its kind tells which of the five
  // numbers before it to take.
  v.scaleForSvr = readInt32(bytes, 20);
  v.type = static_cast<std::uint8_t>(kindOf(v.scaleForSvr));
  v.leadScale = leadPrecOf(v.scaleForSvr);
  v.secScale = secPrecOf(v.scaleForSvr);
  const FieldMask f = fieldsOf(v.type);
  auto take = [&](bool present, std::size_t offset, std::int64_t& field) {
    if (!present) return;
    const std::int64_t raw = readInt32(bytes, offset);
    // One negative field marks the whole interval negative, and magnitudes are stored. The 64-bit
    // raw value lets the smallest 32-bit number be negated.
    if (raw < 0) v.negative = true;
    field = raw < 0 ? -raw : raw;
  };
  take(f.days, 0, v.days);
  take(f.hours, 4, v.hours);
  take(f.minutes, 8, v.minutes);
  take(f.seconds, 12, v.seconds);
  take(f.seconds, 16, v.fraction);
  v.valid = true;
  return v;
}

Result<VarnIntervalDT> newVarnIntervalDTByString(std::string_view input) {
  const std::string upper = toUpper(trim(input));
  std::string_view text = upper;
  if (!text.starts_with("INTERVAL ")) {
    return invalid(fmt::format("not a day-time interval: \"{}\"", input));
  }
  text = trim(text.substr(text.find(' ') + 1));
  const std::size_t q1 = text.find('\'');
  const std::size_t q2 = q1 == std::string_view::npos ? q1 : text.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return invalid("the value must be quoted");
  VarnIntervalDT v;
  const std::string_view before = trim(text.substr(0, q1));
  if (before == "-") {
    v.negative = true;
  } else if (!before.empty() && before != "+") {
    return invalid(fmt::format("unexpected \"{}\"", before));
  }
  std::string_view value = trim(text.substr(q1 + 1, q2 - q1 - 1));
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    v.negative = v.negative || value.front() == '-';
    value = trim(value.substr(1));
  }
  const std::string_view qualifier = text.substr(q2 + 1);
  VARN_ASSIGN_OR_RETURN(v.type, dtKind(qualifier));

  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    // The three separators are interchangeable here; only the number of pieces is checked. 1
    // 02:03:04.5 gives five: four whole ones for DAY TO SECOND, and the fraction. Two separators
    // in a row leave an empty piece between them.
    if (i == value.size() || value[i] == ' ' || value[i] == ':' || value[i] == '.') {
      pieces.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  const std::size_t whole = wholePieces(v.type);
  const bool withFraction = hasSeconds(v.type) && pieces.size() == whole + 1;
  if (pieces.size() != whole && !withFraction) {
    return invalid(fmt::format("{} pieces in \"{}\"", pieces.size(), value));
  }
  const FieldMask f = fieldsOf(v.type);
  std::size_t next = 0;
  auto take = [&](bool present, std::int64_t& field) -> Status {
    if (!present) return Status();
    // Takes the pieces from left to right, so the four calls below must run from days to seconds;
    // next then points at the fraction.
    VARN_ASSIGN_OR_RETURN(std::int32_t n, parseInt32(pieces[next++]));
    if (n < 0) v.negative = true;
    field = std::abs(static_cast<std::int64_t>(n));
    return Status();
  };
  VARN_TRY(take(f.days, v.days));
  VARN_TRY(take(f.hours, v.hours));
  VARN_TRY(take(f.minutes, v.minutes));
  VARN_TRY(take(f.seconds, v.seconds));
  if (withFraction) {
    VARN_ASSIGN_OR_RETURN(v.fraction, fractionMicros(pieces[next]));
  }

  constexpr std::array<std::string_view, 4> kLeadWords{"DAY", "HOUR", "MINUTE", "SECOND"};
  VARN_ASSIGN_OR_RETURN(Precisions leadPrecs,
                        precisionsAfter(qualifier, kLeadWords[static_cast<int>(leadOf(v.type))]));
  // SECOND(a, b) holds both precisions in one pair of parentheses. The other kinds with seconds
  // write theirs after TO, as in DAY(3) TO SECOND(2), so the search for them starts there.
  std::int32_t secPrec = v.type == kSecond ? leadPrecs.second : -1;
  if (hasSeconds(v.type) && v.type != kSecond) {
    VARN_ASSIGN_OR_RETURN(Precisions end,
                          precisionsAfter(qualifier.substr(qualifier.find("TO")), "SECOND"));
    secPrec = end.first;
  }
  // With no precision given, -1 goes in and the digit count of the leading value comes back. At
  // least 2 is stored, so DAY(1) is kept as DAY(2). A seconds precision that is absent or outside
  // 0 to 5 is stored as 6.
  VARN_ASSIGN_OR_RETURN(std::int32_t leadPrec, v.checkScale(leadPrecs.first));
  v.leadScale = std::max(leadPrec, 2);
  v.secScale = secPrec >= 0 && secPrec <= 5 ? secPrec : 6;
  v.scaleForSvr = intervalScale(v.type, v.leadScale, v.secScale);
  v.valid = true;
  return v;
}

Result<std::int32_t> VarnIntervalDT::checkScale(std::int32_t leadPrec) const {
  const std::int32_t digits = digitCount(leadField(*this));
  if (leadPrec >= 0 && digits > leadPrec) {
    return invalid(fmt::format("{} does not fit precision {}", leadField(*this), leadPrec));
  }
  const Lead lead = leadOf(type);
  const FieldMask f = fieldsOf(type);
  // Only the fields behind the leading one are bound by the clock; the leading one may go as far
  // as its precision, so 100 hours fit HOUR(3) TO MINUTE.
  if (lead == Lead::kDay && f.hours && hours > 23) return invalid(fmt::format("{} hours", hours));
  if ((lead == Lead::kDay || lead == Lead::kHour) && f.minutes && minutes > 59) {
    return invalid(fmt::format("{} minutes", minutes));
  }
  if (lead != Lead::kSecond && f.seconds && seconds > 59) {
    return invalid(fmt::format("{} seconds", seconds));
  }
  const std::int32_t prec = leadPrec >= 0 ? leadPrec : digits;
  if (prec > kMaxLeadPrec) return invalid(fmt::format("leading precision {}", prec));
  return prec;
}

Result<VarnIntervalDT> VarnIntervalDT::convertTo(std::int32_t scale) const {
  const FieldMask have = fieldsOf(type);
  std::int64_t d = have.days ? days : 0;
  std::int64_t h = have.hours ? hours : 0;
  std::int64_t m = have.minutes ? minutes : 0;
  std::int64_t s = have.seconds ? seconds : 0;
  // Spreads a large leading field over the units above it, so that the target cases below start
  // from days and a remainder. 90061 seconds become 1 day, 1 hour, 1 minute and 1 second. The
  // leading field is reduced last, as the lines before it still need the full value.
  switch (leadOf(type)) {
    case Lead::kHour:
      d = h / 24;
      h %= 24;
      break;
    case Lead::kMinute:
      d = m / 1440;
      h = (m % 1440) / 60;
      m %= 60;
      break;
    case Lead::kSecond:
      d = s / 86400;
      h = (s % 86400) / 3600;
      m = (s % 3600) / 60;
      s %= 60;
      break;
    default:
      break;
  }
  VarnIntervalDT v;
  v.negative = negative;
  v.valid = valid;
  v.type = static_cast<std::uint8_t>(kindOf(scale));
  v.leadScale = leadPrecOf(scale);
  v.secScale = secPrecOf(scale);
  v.scaleForSvr = scale;
  // Rounding looks only at the next smaller unit, half going up: 30 seconds, 30 minutes or 12
  // hours. On magnitudes this is away from zero, whatever the sign.
  const bool roundSecond = s >= 30;
  const bool roundMinute = m > 29;
  switch (v.type) {
    case kDay:
      v.days = d + (h > 11 ? 1 : 0);
      break;
    case kDayToHour:
      v.days = d;
      v.hours = h + (roundMinute ? 1 : 0);
      if (v.hours == 24) {
        v.hours = 0;
        ++v.days;
      }
      break;
    case kDayToMinute: {
      // Rounding on a total in minutes lets the carry climb by itself: 1 day 23:59:30 makes 2880
      // minutes, which is 2 days 00:00.
      const std::int64_t total = (d * 24 + h) * 60 + m + (roundSecond ? 1 : 0);
      v.days = total / 1440;
      v.hours = (total % 1440) / 60;
      v.minutes = total % 60;
      break;
    }
    case kHour:
      v.hours = d * 24 + h + (roundMinute ? 1 : 0);
      break;
    case kHourToMinute: {
      const std::int64_t total = (d * 24 + h) * 60 + m + (roundSecond ? 1 : 0);
      v.hours = total / 60;
      v.minutes = total % 60;
      break;
    }
    case kMinute:
      v.minutes = (d * 24 + h) * 60 + m + (roundSecond ? 1 : 0);
      break;
    case kDayToSecond:
    case kHourToSecond:
    case kMinuteToSecond:
    case kSecond:
      v.days = d;
      v.hours = h;
      v.minutes = m;
      v.seconds = s;
      // Units above the target's leading one are folded down step by step: for MINUTE TO SECOND, 1
      // day 2 hours become 26 hours and then 1560 minutes. This comes before convertMSecond, whose
      // carry stops at the fields the target has.
      if (v.type != kDayToSecond) {
        v.hours += v.days * 24;
        v.days = 0;
      }
      if (v.type == kMinuteToSecond || v.type == kSecond) {
        v.minutes += v.hours * 60;
        v.hours = 0;
      }
      if (v.type == kSecond) {
        v.seconds += v.minutes * 60;
        v.minutes = 0;
      }
      v.fraction = have.seconds ? fraction : 0;
      convertMSecond(v, v.secScale, secScale);
      break;
    default:
      return invalid(fmt::format("no day-time qualifier in scale {:#x}", scale));
  }
  // Checked after rounding, which can add a digit: 99 days 12 hours become 100 days and overflow
  // DAY(2).
  if (digitCount(leadField(v)) > v.leadScale) {
    return errors::RUZE_INTERVAL_OVERFLOW.raise(
        fmt::format("\t{} does not fit precision {}", leadField(v), v.leadScale));
  }
  return v;
}

Result<Bytes> VarnIntervalDT::encode(std::int32_t scale) const {
  VarnIntervalDT target = *this;
  if (scale == 0) scale = scaleForSvr;
  if (scale == scaleForSvr) {
    VARN_TRY(checkScale(leadPrecOf(scale)));
  } else {
    VARN_ASSIGN_OR_RETURN(target, convertTo(scale));
  }
  Bytes out;
  out.reserve(kIntervalDtWireLength);
  for (std::int64_t field :
       {target.days, target.hours, target.minutes, target.seconds, target.fraction}) {
    const std::int64_t signedField = target.negative ? -field : field;
    // A leading precision above 9 in the requested scale can let a number past 32 bits through
    // convertTo.
    if (!fitsInt32(signedField)) {
      return errors::RUZE_INTERVAL_OVERFLOW.raise(fmt::format("\t{} does not fit", field));
    }
    writeInt32(out, signedField);
  }
  writeInt32(out, scale);
  return out;
}

std::string VarnIntervalDT::toString() const {
  if (!valid) return "";
  // The minus goes before the quote, a place newVarnIntervalDTByString accepts. 1 day 02:03:04.5
  // with precisions 2 and 1 reads INTERVAL '01 02:03:04.5' DAY(2) TO SECOND(1).
  std::string out = negative ? "INTERVAL -'" : "INTERVAL '";
  const std::string lead = padded(leadField(*this), leadScale);
  const std::string hh = padded(hours, 2);
  const std::string mi = padded(minutes, 2);
  const std::string ss = padded(seconds, 2);
  const std::string f = fractionText(*this);
  const std::int32_t l = leadScale;
  const std::int32_t s = secScale;
  switch (type) {
    case kDay:
      return out + fmt::format("{}' DAY({})", lead, l);
    case kDayToHour:
      return out + fmt::format("{} {}' DAY({}) TO HOUR", lead, hh, l);
    case kDayToMinute:
      return out + fmt::format("{} {}:{}' DAY({}) TO MINUTE", lead, hh, mi, l);
    case kDayToSecond:
      return out + fmt::format("{} {}:{}:{}{}' DAY({}) TO SECOND({})", lead, hh, mi, ss, f, l, s);
    case kHour:
      return out + fmt::format("{}' HOUR({})", lead, l);
    case kHourToMinute:
      return out + fmt::format("{}:{}' HOUR({}) TO MINUTE", lead, mi, l);
    case kHourToSecond:
      return out + fmt::format("{}:{}:{}{}' HOUR({}) TO SECOND({})", lead, mi, ss, f, l, s);
    case kMinute:
      return out + fmt::format("{}' MINUTE({})", lead, l);
    case kMinuteToSecond:
      return out + fmt::format("{}:{}{}' MINUTE({}) TO SECOND({})", lead, ss, f, l, s);
    case kSecond:
      return out + fmt::format("{}{}' SECOND({}, {})", lead, f, l, s);
    default:
      return "INTERVAL ";
  }
}

namespace {

// NULL, or the interval's text (as the driver reads an interval column).
template <typename Interval, typename Parse>
Status scanValue(Interval& dest, const sql::Value& source, Parse parse) {
  if (source.isNull()) return interval_detail::scan(dest, nullptr, parse);
  if (const auto* text = source.get<std::string>())
    return interval_detail::scan(dest, *text, parse);
  // A driver value goes through its text and is parsed again, even if it is an interval already;
  // an empty pointer counts as NULL.
  if (const auto* own = source.get<std::shared_ptr<const sql::DriverValue>>()) {
    return *own ? interval_detail::scan(dest, (*own)->text(), parse)
                : interval_detail::scan(dest, nullptr, parse);
  }
  return unsupportedScan();
}

}  // namespace

Status VarnIntervalYM::scan(const sql::Value& source) {
  return scanValue(*this, source, newVarnIntervalYMByString);
}

Status VarnIntervalDT::scan(const sql::Value& source) {
  return scanValue(*this, source, newVarnIntervalDTByString);
}

}  // namespace varn::types
