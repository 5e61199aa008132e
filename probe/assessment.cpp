#include "probe/assessment.h"

#include <fmt/format.h>

#include <cmath>

#include "probe/text.h"

namespace varn::probe {

namespace {

int rank(Severity s) {
  switch (s) {
    case Severity::Ok:
      return 0;
    case Severity::Unknown:
      return 1;
    case Severity::Warning:
      return 2;
    case Severity::Critical:
      return 3;
  }
  return 0;
}

void judge(std::string_view what, const std::optional<double>& percentValue,
           const Thresholds& levels, Assessment& out) {
  if (!levels.any()) return;
  auto raise = [&out](Severity s, std::string problem) {
    if (rank(s) > rank(out.severity)) out.severity = s;
    out.problems.push_back(std::move(problem));
  };
  if (!percentValue || !std::isfinite(*percentValue)) {
    raise(Severity::Unknown, fmt::format("{} unknown", what));
  } else if (levels.critical && *percentValue > *levels.critical) {
    raise(Severity::Critical, fmt::format("{} {} above {}%", what, percent(*percentValue),
                                          plainNumber(*levels.critical)));
  } else if (levels.warning && *percentValue > *levels.warning) {
    raise(Severity::Warning, fmt::format("{} {} above {}%", what, percent(*percentValue),
                                         plainNumber(*levels.warning)));
  }
}

}  // namespace

Assessment assess(const Report& report, const Options& options) {
  Assessment out;
  if (report.error) {
    out.severity = Severity::Critical;
    return out;
  }
  if (!report.tablespace.empty()) {
    judge(fmt::format("tablespace {} use", report.tablespace), report.values.tablespaceUsedPercent,
          options.tablespaceUse, out);
  }
  judge("session use", report.values.sessionUsePercent, options.sessionUse, out);
  return out;
}

std::string_view severityName(Severity severity) {
  switch (severity) {
    case Severity::Ok:
      return "OK";
    case Severity::Warning:
      return "WARNING";
    case Severity::Critical:
      return "CRITICAL";
    case Severity::Unknown:
      return "UNKNOWN";
  }
  return "UNKNOWN";
}

}  // namespace varn::probe
