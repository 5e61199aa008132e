/*
 * Turns reports into the text and exit status of the chosen format, a single report as a span of
 * one. Line and json join one rendering per report; nagios and prometheus take the reports
 * together.
 */
#include "probe/formats.h"

namespace varn::probe {

Output render(const Report& report, const Options& options) {
  return render(std::span(&report, 1), options);
}

Output render(std::span<const Report> reports, const Options& options) {
  Output out;
  switch (options.format) {
    case Format::Line:
      for (const Report& r : reports) out.text += renderLine(r);
      return out;
    case Format::Nagios:
      return renderNagios(reports, options);
    case Format::Json:
      for (const Report& r : reports) out.text += renderJson(r, assess(r, options));
      return out;
    case Format::Prometheus:
      return {renderPrometheus(reports), 0};
  }
  return out;
}

}  // namespace varn::probe
