// The probe's output formats. Each renders a whole report; all but prometheus are one line.
#pragma once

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

// The pipe-separated line: 14 fields, or 13 with the error in the third.
std::string renderLine(const Report& report);
// "VARN <STATE> - <summary> | <perfdata>".
std::string renderNagios(const Report& report, const Options& options, const Assessment& verdict);
// One JSON object: every field of the line by name, numbers as numbers, null for N/A.
std::string renderJson(const Report& report, const Assessment& verdict);
// The Prometheus text exposition format, for node_exporter's textfile collector.
std::string renderPrometheus(const Report& report);

}  // namespace varn::probe
