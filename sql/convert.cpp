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

std::string shortestText(double d) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// The text form every kind except NULL has; what string targets receive and numbers parse from.
std::string textOf(const Value& v) {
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
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  T out{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec == std::errc() && end == s.data() + s.size()) return out;
  const char* why = ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
  return scanError(
      fmt::format("converting {} (\"{}\") to a {}: {}", src.typeName(), text, target, why));
}

Result<double> toDouble(const Value& src) {
  if (const auto* d = src.get<double>()) return *d;
  if (const auto* i = src.get<std::int64_t>()) return static_cast<double>(*i);
  if (const auto* u = src.get<std::uint64_t>()) return static_cast<double>(*u);
  if (src.get<Time>()) return unsupported(src, "float64");
  return parseNumber<double>(src, "float64");
}

Result<std::int64_t> toInt64(const Value& src) {
  if (const auto* i = src.get<std::int64_t>()) return *i;
  if (src.get<Time>()) return unsupported(src, "int64");
  if (const auto* d = src.get<double>()) {
    // Exactly the integral doubles that fit: 2^63 itself does not.
    if (std::trunc(*d) == *d && *d >= -0x1p63 && *d < 0x1p63) return static_cast<std::int64_t>(*d);
  }
  return parseNumber<std::int64_t>(src, "int64");
}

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

Result<Time> toTime(const Value& src) {
  if (const auto* t = src.get<Time>()) return *t;
  return unsupported(src, "time");
}

const DriverValue* driverValueOf(const Value& src) {
  const auto* d = src.get<std::shared_ptr<const DriverValue>>();
  return d != nullptr ? d->get() : nullptr;
}

Result<Bytes> toBytes(const Value& src) {
  if (const auto* b = src.get<Bytes>()) return *b;
  if (const DriverValue* d = driverValueOf(src)) return d->loadBytes();
  const std::string s = textOf(src);
  return Bytes(s.begin(), s.end());
}

Result<std::string> toString(const Value& src) {
  if (const DriverValue* d = driverValueOf(src)) return d->load();
  return textOf(src);
}

template <typename T>
struct Converter;
template <>
struct Converter<std::string> {
  static constexpr std::string_view name = "string";
  static Result<std::string> from(const Value& v) { return toString(v); }
};
template <>
struct Converter<double> {
  static constexpr std::string_view name = "float64";
  static Result<double> from(const Value& v) { return toDouble(v); }
};
template <>
struct Converter<std::int64_t> {
  static constexpr std::string_view name = "int64";
  static Result<std::int64_t> from(const Value& v) { return toInt64(v); }
};
template <>
struct Converter<bool> {
  static constexpr std::string_view name = "bool";
  static Result<bool> from(const Value& v) { return toBool(v); }
};
template <>
struct Converter<Time> {
  static constexpr std::string_view name = "time";
  static Result<Time> from(const Value& v) { return toTime(v); }
};
template <>
struct Converter<Bytes> {
  static constexpr std::string_view name = "bytes";
  static Result<Bytes> from(const Value& v) { return toBytes(v); }
};

// A shared_ptr holding nothing is a NULL too.
bool isNull(const Value& v) {
  const auto* d = v.get<std::shared_ptr<const DriverValue>>();
  return v.isNull() || (d && !*d);
}

// Text lands in a string target in place: a string scanned row after row keeps its capacity
// instead of taking a fresh copy each time.
template <typename T>
bool assignTextInPlace(const Value& src, T& dest) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (const auto* text = src.get<std::string>()) {
      dest.assign(*text);
      return true;
    }
  }
  return false;
}

template <typename T>
Status assign(const Value& src, T* dest) {
  if (isNull(src)) {
    return scanError(fmt::format("converting NULL to {} is unsupported", Converter<T>::name));
  }
  if (assignTextInPlace(src, *dest)) return okStatus();
  VARN_ASSIGN_OR_RETURN(*dest, Converter<T>::from(src));
  return okStatus();
}

template <typename T>
Status assign(const Value& src, std::optional<T>* dest) {
  if (isNull(src)) {
    dest->reset();
    return okStatus();
  }
  if (dest->has_value() && assignTextInPlace(src, **dest)) return okStatus();
  VARN_ASSIGN_OR_RETURN(*dest, Converter<T>::from(src));
  return okStatus();
}

Status assign(const Value& src, Value* dest) {
  *dest = src;
  return okStatus();
}

}  // namespace

Status convertAssign(const Value& src, ScanTarget dest) {
  return std::visit([&](auto* target) { return assign(src, target); }, dest);
}

}  // namespace varn::sql
