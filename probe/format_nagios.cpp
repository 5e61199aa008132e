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

// label=value[unit];warning;critical;min;max, left out when the value is unknown. A label with
// a blank or a quote is quoted, the quote doubled.
void addPerfdata(std::string& out, std::string label, const std::optional<double>& value,
                 std::string_view unit, const Thresholds& levels = {},
                 std::optional<double> max = std::nullopt) {
  if (!value || !std::isfinite(*value)) return;
  auto level = [](const std::optional<Range>& l) { return l ? l->text : std::string(); };
  if (label.find_first_of(" '=") != std::string::npos) {
    std::string quoted = "'";
    for (char c : label) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    label = quoted + "'";
  }
  out += fmt::format(" {}={}{};{};{};0;{}", label, plainNumber(*value), unit, level(levels.warning),
                     level(levels.critical), max && std::isfinite(*max) ? plainNumber(*max) : "");
  while (out.ends_with(';')) out.pop_back();
}

std::string summaryOf(const Report& r, const Assessment& verdict) {
  std::string summary = r.host + ":" + r.port + ": ";
  if (r.error) return summary + *r.error;
  for (const std::string& problem : verdict.problems) summary += problem + "; ";
  return summary + details(r);
}

// The perfdata of one report, each label after `prefix`.
std::string perfdataOf(const Report& r, const Options& options, const std::string& prefix) {
  std::string perfdata;
  if (!r.error) {
    const Measurements& v = r.values;
    if (!r.tablespace.empty()) {
      addPerfdata(perfdata, prefix + "tablespace_used_percent", v.tablespaceUsedPercent, "%",
                  options.tablespaceUse, 100);
      addPerfdata(perfdata, prefix + "tablespace_used", v.tablespaceUsedMb, "MB", {},
                  v.tablespaceTotalMb);
      addPerfdata(perfdata, prefix + "tablespace_total", v.tablespaceTotalMb, "MB");
    }
    addPerfdata(perfdata, prefix + "sessions", v.sessions, "", {}, v.sessionLimit);
    addPerfdata(perfdata, prefix + "session_use_percent", v.sessionUsePercent, "%",
                options.sessionUse, 100);
  }
  addPerfdata(perfdata, prefix + "time", r.durationSeconds, "s");
  // The checks' figures, named like their metrics without "varn_", label values appended.
  for (const CheckOutcome& c : r.checks) {
    if (c.check == "battery") continue;
    for (const Sample& s : c.samples) {
      std::string label = prefix + s.name.substr(s.name.starts_with("varn_") ? 5 : 0);
      for (const auto& [name, value] : s.labels) label += "_" + value;
      addPerfdata(perfdata, label, s.value, s.name.ends_with("_seconds") ? "s" : "");
    }
  }
  return perfdata;
}

}  // namespace

std::string renderNagios(const Report& r, const Options& options, const Assessment& verdict) {
  return fmt::format("VARN {} - {} |{}\n", severityName(verdict.severity),
                     fieldText(summaryOf(r, verdict)), perfdataOf(r, options, ""));
}

Output renderNagios(std::span<const Report> reports, const Options& options) {
  if (reports.size() == 1) {
    const Assessment verdict = assess(reports.front(), options);
    return {renderNagios(reports.front(), options, verdict), static_cast<int>(verdict.severity)};
  }
  Severity worst = Severity::Ok;
  std::string summary, perfdata;
  for (const Report& r : reports) {
    const Assessment verdict = assess(r, options);
    if (severityRank(verdict.severity) > severityRank(worst)) worst = verdict.severity;
    summary += (summary.empty() ? "" : "; ") + summaryOf(r, verdict);
    perfdata += perfdataOf(r, options, r.host + ":" + r.port + " ");
  }
  return {fmt::format("VARN {} - {} |{}\n", severityName(worst), fieldText(summary), perfdata),
          static_cast<int>(worst)};
}

std::string nagiosUnknown(std::string_view why) {
  return fmt::format("VARN UNKNOWN - {}\n", fieldText(why));
}

}  // namespace varn::probe
