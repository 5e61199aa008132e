/*
 * Chooses the renderer for the requested format. The report is assessed only for nagios and JSON,
 * which show a state, and only nagios turns the severity into the exit status.
 */
#include "probe/formats.h"

namespace varn::probe {

Output render(const Report& report, const Options& options) {
  switch (options.format) {
    case Format::Line:
      return {renderLine(report), 0};
    case Format::Nagios: {
      const Assessment verdict = assess(report, options);
      return {renderNagios(report, options, verdict), static_cast<int>(verdict.severity)};
    }
    case Format::Json:
      return {renderJson(report, assess(report, options)), 0};
    case Format::Prometheus:
      return {renderPrometheus(report), 0};
  }
  return {renderLine(report), 0};
}

}  // namespace varn::probe
