/*
 * Turns the record of one call into its log entry. recordLine chooses the tag or declines, masks a
 * copy of the record, lets message() lay out the text and passes it with any error to logLine,
 * which adds the local time. Masking happens in recordLine alone; message() prints the fields as
 * they stand.
 */
#include "driver/observe/log/log_line.h"

#include <ctime>

#include <fmt/format.h>

#include "driver/observe/secret_mask.h"
#include "driver/observe/value_text.h"

namespace varn::driver::observe {
namespace {

// Trailing zeros of the fraction dropped, and the point with them.
std::string decimalText(std::int64_t whole, std::int64_t fraction, int fractionDigits) {
  std::string out = std::to_string(whole);
  if (fraction == 0) return out;
  // Padding to the full width keeps the place value: 1050 ns arrives as whole 1, fraction 50,
  // width 3, so "050" becomes "05" and the result "1.05".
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
  const std::uint64_t seconds = u / kSecond;
  // Built from the right: 7201 s gives "1s", then 120 minutes put "0m" before it, then "2h", for
  // "2h0m1s".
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
  // The line starts with "[", so trimming only affects its end, such as the space after a last ";
  // ". The padding inside a tag like "SQL  " survives.
  std::string out(trimmed(line));
  out += '\n';
  return out;
}

void LogRecord::addParam(const sql::Value& value) {
  // The flag decides on the separator, not the text so far, so a first value with empty text would
  // still be counted.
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
  // A record whose time was left at zero gets no time part.
  if (usedTime.count() >= 1) out += "[USED TIME]: " + shortDuration(usedTime);
  return out;
}

std::optional<std::string> recordLine(const LogRecord& record, std::int32_t level,
                                      std::chrono::system_clock::time_point now) {
  const char* tag = nullptr;
  // The order matters: an error wins even at level 0, and a record with SQL stays an SQL line at
  // level 4. At level 3 a successful call without SQL makes no line.
  if (record.error) {
    tag = "ERROR";
  } else if (!record.sql.empty() && level >= kLogSql) {
    tag = "SQL  ";
  } else if (level >= kLogInfo) {
    tag = "INFO ";
  } else {
    return std::nullopt;
  }
  // Where SQL text stands: the statement, the arguments (prepare's is the text) and the error,
  // which may quote the statement.
  LogRecord masked = record;
  masked.sql = maskSecretsInSql(record.sql);
  masked.paramValues = maskSecretsInSql(record.paramValues);
  std::string message = masked.message();
  if (record.error) message += "\n" + maskSecretsInSql(*record.error);
  return logLine(tag, message, now);
}

}  // namespace varn::driver::observe
