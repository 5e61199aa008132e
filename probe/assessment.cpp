#include "probe/assessment.h"

#include <fmt/format.h>

#include <cmath>

#include "probe/text.h"

namespace varn::probe {

int severityRank(Severity s) {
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

namespace {

void raise(Assessment& out, Severity s, std::string problem) {
  if (severityRank(s) > severityRank(out.severity)) out.severity = s;
  out.problems.push_back(std::move(problem));
}

void judge(std::string_view what, const std::optional<double>& percentValue,
           const Thresholds& levels, Assessment& out) {
  if (!levels.any()) return;
  auto raise = [&out](Severity s, std::string problem) {
    varn::probe::raise(out, s, std::move(problem));
  };
  if (!percentValue || !std::isfinite(*percentValue)) {
    raise(Severity::Unknown, fmt::format("{} unknown", what));
  } else if (levels.critical && levels.critical->alerts(*percentValue)) {
    raise(Severity::Critical,
          fmt::format("{} {} {}", what, percent(*percentValue), levels.critical->describe()));
  } else if (levels.warning && levels.warning->alerts(*percentValue)) {
    raise(Severity::Warning,
          fmt::format("{} {} {}", what, percent(*percentValue), levels.warning->describe()));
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
  // A check that was asked for and could not run leaves its state unknown.
  for (const CheckOutcome& check : report.checks) {
    if (check.error)
      raise(out, Severity::Unknown, fmt::format("check {} {}", check.check, *check.error));
  }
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
