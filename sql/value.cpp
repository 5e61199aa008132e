#include "varn/sql/value.h"

#include <fmt/format.h>

#include <chrono>

namespace varn::sql {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Floor division, so that instants before 1970 land on the right day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

Time Time::fromCivil(const Civil& c, std::int32_t offsetMinutes) {
  using namespace std::chrono;
  // Months and days are added as counts so that out-of-range fields roll over instead of failing.
  const year_month ym = year_month{year{c.year}, January} + months{static_cast<int>(c.month) - 1};
  const std::int64_t days =
      sys_days{ym / 1}.time_since_epoch().count() + static_cast<std::int64_t>(c.day) - 1;
  const std::int64_t carry = floorDiv(c.nanos, kNanosPerSecond);
  const std::int64_t secs = days * kSecondsPerDay + static_cast<std::int64_t>(c.hour) * 3600 +
                            static_cast<std::int64_t>(c.minute) * 60 + c.second -
                            static_cast<std::int64_t>(offsetMinutes) * 60 + carry;
  return Time{secs, static_cast<std::int32_t>(c.nanos - carry * kNanosPerSecond), offsetMinutes};
}

Time Time::now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  const std::int64_t secs = floorDiv(ns, kNanosPerSecond);
  return Time{secs, static_cast<std::int32_t>(ns - secs * kNanosPerSecond), 0};
}

Time::Civil Time::civil() const {
  using namespace std::chrono;
  const std::int64_t local = unixSeconds + static_cast<std::int64_t>(offsetMinutes) * 60;
  const std::int64_t days = floorDiv(local, kSecondsPerDay);
  const std::int64_t rest = local - days * kSecondsPerDay;
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  return Civil{static_cast<int>(ymd.year()),
               static_cast<unsigned>(ymd.month()),
               static_cast<unsigned>(ymd.day()),
               static_cast<unsigned>(rest / 3600),
               static_cast<unsigned>(rest % 3600 / 60),
               static_cast<unsigned>(rest % 60),
               nanos};
}

std::string Time::dateTimeText() const {
  const Civil c = civil();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

std::string Time::rfc3339() const {
  const Civil c = civil();
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day,
                                c.hour, c.minute, c.second);
  if (c.nanos != 0) {
    std::string fraction = fmt::format("{:09}", c.nanos);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.' + fraction;
  }
  if (offsetMinutes == 0) return out + 'Z';
  const int abs = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  return out + fmt::format("{}{:02}:{:02}", offsetMinutes < 0 ? '-' : '+', abs / 60, abs % 60);
}

void Value::assignText(std::string_view s) {
  width_ = Width::kNatural;
  if (auto* text = std::get_if<std::string>(&v_)) {
    text->assign(s);
  } else {
    v_.emplace<std::string>(s);
  }
}

std::string Value::typeName() const {
  struct Namer {
    std::string operator()(std::monostate) const { return "NULL"; }
    std::string operator()(bool) const { return "bool"; }
    std::string operator()(std::int64_t) const { return "int64"; }
    std::string operator()(std::uint64_t) const { return "uint64"; }
    std::string operator()(double) const { return "float64"; }
    std::string operator()(const std::string&) const { return "string"; }
    std::string operator()(const Bytes&) const { return "bytes"; }
    std::string operator()(const Time&) const { return "time"; }
    std::string operator()(const std::shared_ptr<const DriverValue>& d) const {
      return d ? d->typeName() : "NULL";
    }
  };
  return std::visit(Namer{}, v_);
}

bool operator==(const Value& a, const Value& b) {
  const auto* da = a.get<std::shared_ptr<const DriverValue>>();
  const auto* db = b.get<std::shared_ptr<const DriverValue>>();
  if (da && db && *da && *db) {
    return (*da)->typeName() == (*db)->typeName() && (*da)->text() == (*db)->text();
  }
  return a.v_ == b.v_;
}

}  // namespace varn::sql
