/*
 * Builds the log text of one intercepted call. A record collects its arguments through addParam;
 * recordLine then picks the tag by error, SQL and level, has message join the fields and logLine
 * add the time stamp and line feed, and masks secrets last. Nothing is written out here: the
 * finished line goes back to the caller.
 */
#include "driver/observe/log/log_line.h"

#include <ctime>

#include <fmt/format.h>
#include <re2/re2.h>

#include "driver/observe/value_text.h"

namespace varn::driver::observe {
namespace {

constexpr std::string_view kMask = "******";

// Trailing zeros of the fraction dropped, and the point with them.
std::string decimalText(std::int64_t whole, std::int64_t fraction, int fractionDigits) {
  // The fraction is padded to its full width before its trailing zeros are cut, so leading zeros
  // survive: whole 2, fraction 3000000 and 9 digits give 003000000, then 003, hence 2.003.
  std::string out = std::to_string(whole);
  if (fraction == 0) return out;
  std::string digits = fmt::format("{:0{}}", fraction, fractionDigits);
  digits.erase(digits.find_last_not_of('0') + 1);
  return out + "." + digits;
}

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(first, last - first + 1);
}

void mask(std::string& line, std::string_view secret) {
  // Never destroyed: lines are still made while the program's statics go at exit.
  static const RE2* const kIdentifiedBy =
      new RE2(R"((?i)(identified\s+by\s+)("[^"]*"|'[^']*'|[^\s;]+))");
  // The captured keywords are put back and the password goes together with its quotes: IDENTIFIED
  // BY 'abc'; becomes IDENTIFIED BY ******;
  RE2::GlobalReplace(&line, *kIdentifiedBy, R"(\1******)");
  if (secret.empty()) return;
  // The search resumes behind the inserted mask, so a secret made of asterisks cannot match it
  // again and loop forever.
  for (std::size_t at = line.find(secret); at != std::string::npos;
       at = line.find(secret, at + kMask.size())) {
    line.replace(at, secret.size(), kMask);
  }
}

}  // namespace

std::string shortDuration(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // The magnitude of the most negative count does not fit; one nanosecond less is close enough.
  std::uint64_t u =
      ns < 0 ? static_cast<std::uint64_t>(-(ns + 1)) + 1 : static_cast<std::uint64_t>(ns);
  constexpr std::uint64_t kSecond = 1000000000;
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + decimalText(u / 1000, u % 1000, 3) + "µs";
  if (u < kSecond) return sign + decimalText(u / 1000000, u % 1000000, 6) + "ms";
  // From one second on, the text grows from the right: 90.5 seconds give the tail 30.5s, then
  // 1m30.5s. Zero minutes are kept once there are hours, as in 2h0m1s, and hours are not split
  // into days.
  const std::uint64_t seconds = u / kSecond;
  std::string tail = decimalText(seconds % 60, u % kSecond, 9) + "s";
  if (seconds < 60) return sign + tail;
  const std::uint64_t minutes = seconds / 60;
  tail = std::to_string(minutes % 60) + "m" + tail;
  if (minutes < 60) return sign + tail;
  return sign + std::to_string(minutes / 60) + "h" + tail;
}

std::string logLine(std::string_view tag, std::string_view message,
                    std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::string line =
      fmt::format("[{} - {:04}-{:02}-{:02} {:02}:{:02}:{:02}]{}", tag, tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, message);
  std::string out(trimmed(line));
  out += '\n';
  return out;
}

void LogRecord::addParam(const sql::Value& value) {
  // The flag, not an empty text, decides on the separator, so a first value whose text is empty
  // still counts.
  if (hasParams) {
    paramTypes += ", ";
    paramValues += ", ";
  }
  hasParams = true;
  paramTypes += value.isNull() ? "nil" : value.typeName();
  paramValues += valueText(value);
}

std::string LogRecord::message() const {
  std::string out;
  if (!source.empty()) out += fmt::format("{{ {} }} ", source);
  out += fmt::format("{}({})", method, paramTypes);
  if (returnValue) out += ": " + *returnValue;
  out += "; ";
  if (hasParams) out += fmt::format("[PARAMS]: {}; ", paramValues);
  if (logSql && !sql.empty()) out += fmt::format("[SQL]: {}; ", sql);
  if (usedTime.count() >= 1) out += "[USED TIME]: " + shortDuration(usedTime);
  return out;
}

std::optional<std::string> recordLine(const LogRecord& record, std::int32_t level,
                                      std::string_view secret,
                                      std::chrono::system_clock::time_point now) {
  std::string line;
  if (record.error) {
    line = logLine("ERROR", record.message() + "\n" + *record.error, now);
  } else if (!record.sql.empty() && level >= kLogSql) {
    // Tested before the INFO branch, so at level 4 a call with SQL still gets the SQL tag; at
    // level 3 a call without SQL makes no line.
    line = logLine("SQL  ", record.message(), now);
  } else if (level >= kLogInfo) {
    line = logLine("INFO ", record.message(), now);
  } else {
    return std::nullopt;
  }
  // Masking the finished line covers the error text, parameters and return value as well as the
  // SQL.
  mask(line, secret);
  return line;
}

}  // namespace varn::driver::observe
