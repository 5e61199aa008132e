/*
 * Renders a report as one monitoring-plugin line: state, summary, then perfdata after the '|'.
 * After an error the summary is the error text and the perfdata holds only the run time; otherwise
 * the assessment's problems come before the figures. The same measurements appear twice, formatted
 * for people in details() and as plain numbers in addPerfdata().
 */
#include <fmt/format.h>

#include <cmath>

#include "probe/formats.h"
#include "probe/text.h"

namespace varn::probe {

namespace {

// Keeps infinity and NaN out of the text as well as unset values.
std::string known(const std::optional<double>& v, std::string (*print)(double)) {
  return v && std::isfinite(*v) ? print(*v) : "N/A";
}
std::string count(double v) {
  return fixed(v, 0);
}

// The tablespace part ends in a comma and a space because the sessions part always follows it.
std::string details(const Report& r) {
  const Measurements& v = r.values;
  std::string out;
  if (!r.tablespace.empty()) {
    out = fmt::format("tablespace {} {} used ({} of {} MB), ", r.tablespace,
                      known(v.tablespaceUsedPercent, percent), known(v.tablespaceUsedMb, fmt1),
                      known(v.tablespaceTotalMb, fmt1));
  }
  return out + fmt::format("sessions {} of {} ({})", known(v.sessions, count),
                           known(v.sessionLimit, count), known(v.sessionUsePercent, percent));
}

// label=value[unit];warning;critical;min;max, left out when the value is unknown.
void addPerfdata(std::string& out, std::string_view label, const std::optional<double>& value,
                 std::string_view unit, const Thresholds& levels = {},
                 std::optional<double> max = std::nullopt) {
  if (!value || !std::isfinite(*value)) return;
  // An unset threshold prints as nothing but keeps its semicolon, so the later fields hold their
  // positions.
  auto level = [](const std::optional<double>& l) { return l ? plainNumber(*l) : std::string(); };
  // Each entry starts with a space, which separates it from the one before. Sessions of 30 with a
  // limit of 120 and no thresholds give sessions=30;;;0;120. Without a maximum the last semicolon
  // is stripped below, and the constant minimum of 0 stops the stripping there.
  out += fmt::format(" {}={}{};{};{};0;{}", label, plainNumber(*value), unit, level(levels.warning),
                     level(levels.critical), max && std::isfinite(*max) ? plainNumber(*max) : "");
  while (out.ends_with(';')) out.pop_back();
}

}  // namespace

std::string renderNagios(const Report& r, const Options& options, const Assessment& verdict) {
  std::string summary = r.host + ":" + r.port + ": ";
  if (r.error) {
    summary += *r.error;
  } else {
    for (const std::string& problem : verdict.problems) summary += problem + "; ";
    summary += details(r);
  }
  std::string perfdata;
  if (!r.error) {
    const Measurements& v = r.values;
    if (!r.tablespace.empty()) {
      addPerfdata(perfdata, "tablespace_used_percent", v.tablespaceUsedPercent, "%",
                  options.tablespaceUse, 100);
      // No thresholds here: the configured ones are percentages and would be wrong against
      // megabytes. The total serves as the maximum.
      addPerfdata(perfdata, "tablespace_used", v.tablespaceUsedMb, "MB", {}, v.tablespaceTotalMb);
      addPerfdata(perfdata, "tablespace_total", v.tablespaceTotalMb, "MB");
    }
    addPerfdata(perfdata, "sessions", v.sessions, "", {}, v.sessionLimit);
    addPerfdata(perfdata, "session_use_percent", v.sessionUsePercent, "%", options.sessionUse, 100);
  }
  // Outside the error test, so a failed probe still reports its run time.
  addPerfdata(perfdata, "time", r.durationSeconds, "s");
  return fmt::format("VARN {} - {} |{}\n", severityName(verdict.severity), fieldText(summary),
                     perfdata);
}

}  // namespace varn::probe
