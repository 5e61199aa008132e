/*
 * Builds the reports that exist before or instead of measurements, and derives the values that
 * depend on a report or on the options. failedReport starts from reportHeader, so a failure still
 * names the server, user and tablespace.
 */
#include "probe/report.h"

#include <fmt/format.h>

#include "driver/util/strings.h"

namespace varn::probe {

Report reportHeader(const Options& options) {
  Report report;
  report.host = options.host;
  report.port = options.port;
  report.portNumber = options.portNumber;
  report.user = options.user;
  report.tablespace = normaliseTablespace(options.tablespace);
  return report;
}

Report failedReport(const Options& options, std::string error) {
  Report report = reportHeader(options);
  report.error = std::move(error);
  return report;
}

std::optional<double> statisticsAgeSeconds(const Report& report) {
  if (report.error || !report.values.lastAnalyzed) return std::nullopt;
  // Counts whole seconds and ignores the nanoseconds; an analysis time after checkedAt gives a
  // negative age.
  return static_cast<double>(report.checkedAt.unixSeconds -
                             report.values.lastAnalyzed->unixSeconds);
}

std::string deadlineText(double timeoutSeconds) {
  return fmt::format("deadline of {} s passed before the checks ended", timeoutSeconds);
}

std::string normaliseTablespace(std::string_view name) {
  return toUpper(trim(name));
}

}  // namespace varn::probe
