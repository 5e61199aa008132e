// How serious a report is, judged against the thresholds of the command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "probe/options.h"
#include "probe/report.h"

namespace varn::probe {

// In the order of the monitoring-plugins exit statuses.
enum class Severity { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

struct Assessment {
  Severity severity = Severity::Ok;
  std::vector<std::string> problems;  // one text per threshold crossed or figure missing
};

// An error is critical. A percentage above its critical level is critical, above its warning
// level a warning; a percentage with thresholds that the server did not give is unknown.
// The worst finding wins: critical, then warning, then unknown.
Assessment assess(const Report& report, const Options& options);

// How bad a state is for the worst-wins rule: ok, unknown, warning, critical.
int severityRank(Severity severity);

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
std::string_view severityName(Severity severity);

}  // namespace varn::probe
