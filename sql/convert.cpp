// Scanning: how a driver's column value lands in a caller's variable.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

#include "varn/sql/sql.h"

namespace varn::sql {

namespace {

Error scanError(std::string text) {
  return Error::of(ErrorKind::UnsupportedScan, std::move(text));
}

Error unsupported(const Value& src, std::string_view target) {
  return scanError(
      fmt::format("unsupported Scan, storing {} into type {}", src.typeName(), target));
}

// Gives the shortest digits that read back as the same double, so 0.1 becomes "0.1" and not a long
// expansion.
std::string shortestText(double d) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// The text form every kind except NULL has; what string targets receive and numbers parse from.
std::string textOf(const Value& v) {
  // Bytes are taken one by one as characters, and a driver value gives its text() form, not what
  // load() returns.
  struct Texter {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(std::uint64_t u) const { return std::to_string(u); }
    std::string operator()(double d) const { return shortestText(d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const Bytes& b) const { return std::string(b.begin(), b.end()); }
    std::string operator()(const Time& t) const { return t.rfc3339(); }
    std::string operator()(const std::shared_ptr<const DriverValue>& d) const {
      return d ? d->text() : std::string();
    }
  };
  return std::visit(Texter{}, v.storage());
}

// Whole-text numbers only, in the C locale whatever the process locale is. A leading "+" is
// accepted as most number parsers do; white space is not.
template <typename T>
Result<T> parseNumber(const Value& src, std::string_view target) {
  const std::string text = textOf(src);
  std::string_view s = text;
  // from_chars() does not take a '+' itself. "+5" becomes "5", while "+-5" keeps its '+' and
  // fails, as does a lone "+".
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  T out{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be used up: "12abc" stops after 12 and is reported as invalid syntax.
  if (ec == std::errc() && end == s.data() + s.size()) return out;
  const char* why = ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
  return scanError(
      fmt::format("converting {} (\"{}\") to a {}: {}", src.typeName(), text, target, why));
}

// Integers convert directly, with rounding possible beyond 2^53. Text, bytes, bools and driver
// values go through their text form, so a bool fails on the word "true".
Result<double> toDouble(const Value& src) {
  if (const auto* d = src.get<double>()) return *d;
  if (const auto* i = src.get<std::int64_t>()) return static_cast<double>(*i);
  if (const auto* u = src.get<std::uint64_t>()) return static_cast<double>(*u);
  if (src.get<Time>()) return unsupported(src, "float64");
  return parseNumber<double>(src, "float64");
}

Error outOfRange(const Value& src, std::string_view target) {
  return scanError(fmt::format("converting {} (\"{}\") to a {}: value out of range", src.typeName(),
                               textOf(src), target));
}

// Converts without loss or fails. A fraction such as 1.5 falls through to the text parse, which
// stops at the '.' and reports invalid syntax. Unsigned values go through text as well, where one
// above 2^63 - 1 is reported as out of range.
Result<std::int64_t> toInt64(const Value& src, std::string_view target) {
  if (const auto* i = src.get<std::int64_t>()) return *i;
  if (src.get<Time>()) return unsupported(src, target);
  if (const auto* d = src.get<double>()) {
    // Exactly the integral doubles that fit: 2^63 itself does not.
    if (std::trunc(*d) == *d && *d >= -0x1p63 && *d < 0x1p63) return static_cast<std::int64_t>(*d);
  }
  return parseNumber<std::int64_t>(src, target);
}

Result<std::uint64_t> toUint64(const Value& src, std::string_view target) {
  if (const auto* u = src.get<std::uint64_t>()) return *u;
  if (const auto* i = src.get<std::int64_t>()) {
    if (*i < 0) return outOfRange(src, target);
    return static_cast<std::uint64_t>(*i);
  }
  if (src.get<Time>()) return unsupported(src, target);
  if (const auto* d = src.get<double>()) {
    // NaN fails the first comparison and infinity the upper bound, so the cast sees only values
    // that fit; for others it would be undefined.
    if (std::trunc(*d) == *d && *d >= 0 && *d < 0x1p64) return static_cast<std::uint64_t>(*d);
  }
  // from_chars() treats a '-' as bad syntax for an unsigned type; this test gives "-5" the more
  // exact out-of-range error.
  if (textOf(src).starts_with('-')) return outOfRange(src, target);
  return parseNumber<std::uint64_t>(src, target);
}

// Besides a bool itself, takes the integers 0 and 1 and the exact words listed below. A 2 or "yes"
// is an error, and so is a double, even 1.0.
Result<bool> toBool(const Value& src) {
  if (const auto* b = src.get<bool>()) return *b;
  const auto* i = src.get<std::int64_t>();
  const auto* u = src.get<std::uint64_t>();
  if (i || u) {
    const bool one = i ? *i == 1 : *u == 1;
    const bool zero = i ? *i == 0 : *u == 0;
    if (one || zero) return one;
    return scanError(fmt::format("sql/driver: couldn't convert {} into type bool", textOf(src)));
  }
  if (src.get<std::string>() || src.get<Bytes>()) {
    const std::string s = textOf(src);
    for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
      if (s == word) return true;
    }
    for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
      if (s == word) return false;
    }
    return scanError(fmt::format("sql/driver: couldn't convert \"{}\" into type bool", s));
  }
  return unsupported(src, "bool");
}

// Text is not parsed into a time: any value that is not already a Time is unsupported.
Result<Time> toTime(const Value& src) {
  if (const auto* t = src.get<Time>()) return *t;
  return unsupported(src, "time");
}

// Null both for a value of another kind and for a shared_ptr that holds nothing, so callers need
// one test.
const DriverValue* driverValueOf(const Value& src) {
  const auto* d = src.get<std::shared_ptr<const DriverValue>>();
  return d != nullptr ? d->get() : nullptr;
}

Result<Bytes> toBytes(const Value& src) {
  if (const auto* b = src.get<Bytes>()) return *b;
  // A driver value is asked for its bytes, not for the text() form that number parsing uses.
  if (const DriverValue* d = driverValueOf(src)) return d->loadBytes();
  const std::string s = textOf(src);
  return Bytes(s.begin(), s.end());
}

Result<std::string> toString(const Value& src) {
  if (const DriverValue* d = driverValueOf(src)) return d->load();
  return textOf(src);
}

}  // namespace

namespace scan_detail {

bool isNull(const Value& v) {
  // A shared_ptr holding nothing is a NULL too.
  const auto* d = v.get<std::shared_ptr<const DriverValue>>();
  return v.isNull() || (d && !*d);
}

Error nullInto(std::string_view name) {
  return scanError(fmt::format("converting NULL to {} is unsupported", name));
}

Status assignText(const Value& src, std::string& dest) {
  // Text lands in place: a string scanned row after row keeps its capacity instead of taking a
  // fresh copy each time.
  if (const auto* text = src.get<std::string>()) {
    dest.assign(*text);
    return okStatus();
  }
  VARN_ASSIGN_OR_RETURN(dest, toString(src));
  return okStatus();
}

Status assignBool(const Value& src, bool& dest) {
  VARN_ASSIGN_OR_RETURN(dest, toBool(src));
  return okStatus();
}

Status assignTime(const Value& src, Time& dest) {
  VARN_ASSIGN_OR_RETURN(dest, toTime(src));
  return okStatus();
}

Status assignBytes(const Value& src, Bytes& dest) {
  VARN_ASSIGN_OR_RETURN(dest, toBytes(src));
  return okStatus();
}

Status assignFloating(const Value& src, double& dest, bool single) {
  VARN_ASSIGN_OR_RETURN(double d, toDouble(src));
  // Infinity and NaN exist in float too and pass. A finite 1e39 is beyond the float maximum of
  // about 3.4e38 and is refused here, before a narrowing could go wrong.
  if (single && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
    return outOfRange(src, "float32");
  }
  dest = d;
  return okStatus();
}

// Converts to 64 bits first and then applies the caller's bounds, both inclusive. With -128 and
// 127, a 200 gets the same out-of-range message as text too large for 64 bits.
Result<std::int64_t> signedIn(const Value& src, std::int64_t min, std::int64_t max,
                              std::string_view name) {
  VARN_ASSIGN_OR_RETURN(std::int64_t i, toInt64(src, name));
  if (i < min || i > max) return outOfRange(src, name);
  return i;
}

// Needs no lower bound, since toUint64() has already refused negative values.
Result<std::uint64_t> unsignedIn(const Value& src, std::uint64_t max, std::string_view name) {
  VARN_ASSIGN_OR_RETURN(std::uint64_t u, toUint64(src, name));
  if (u > max) return outOfRange(src, name);
  return u;
}

}  // namespace scan_detail

}  // namespace varn::sql
