// The probe's output formats. Each renders a whole report; all but prometheus are one line.
#pragma once

#include <span>
#include <string>

#include "probe/assessment.h"
#include "probe/options.h"
#include "probe/report.h"

namespace varn::probe {

struct Output {
  std::string text;
  int exitStatus = 0;
};

// The format the options ask for, with its exit status: the monitoring-plugins status for nagios,
// 0 for the others.
Output render(const Report& report, const Options& options);
// The reports of -host a,b: a line or a JSON object each, one nagios line with the worst state,
// one exposition.
Output render(std::span<const Report> reports, const Options& options);

// The pipe-separated line: 14 fields, or 13 with the error in the third.
std::string renderLine(const Report& report);
// "VARN <STATE> - <summary> | <perfdata>".
std::string renderNagios(const Report& report, const Options& options, const Assessment& verdict);
// One line for several reports: the worst state, each report's summary and perfdata, the
// perfdata labels prefixed with the report's address.
Output renderNagios(std::span<const Report> reports, const Options& options);
// The one line nagios reads when the run could not start: "VARN UNKNOWN - <why>".
std::string nagiosUnknown(std::string_view why);
// One JSON object: every field of the line by name, numbers as numbers, null for N/A.
std::string renderJson(const Report& report, const Assessment& verdict);
// The Prometheus text exposition format, for node_exporter's textfile collector.
std::string renderPrometheus(const Report& report);
std::string renderPrometheus(std::span<const Report> reports);

}  // namespace varn::probe
