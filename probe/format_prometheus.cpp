/*
 * Renders a report as Prometheus gauges. Exposition collects the text and gives each series the
 * host and port labels. Whether the server is up and how long the probe took are written for a
 * failed probe too; the measurements follow only when there is no error, and a gauge whose value
 * is unknown is left out rather than written as 0.
 */
#include <fmt/format.h>

#include <cmath>

#include "probe/formats.h"
#include "probe/text.h"

namespace varn::probe {

namespace {

// The report counts in megabytes and the metrics in bytes, so 2 MB becomes 2097152.
constexpr double kBytesPerMb = 1024.0 * 1024.0;

// Label values escape backslash, double quote and line feed.
std::string labelValue(std::string_view text) {
  // Reads the input and writes elsewhere, so an added backslash is not escaped again: a"b becomes
  // a\"b.
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Copies the escaped labels on construction and does not keep the report. Gauges appear in the
// order of the calls, and take() comes last because it moves the text out.
class Exposition {
 public:
  explicit Exposition(const Report& r)
      : labels_(fmt::format("host=\"{}\",port=\"{}\"", labelValue(r.host), r.portNumber)) {}

  // One gauge with its HELP and TYPE lines; nothing when the value is unknown.
  void gauge(std::string_view name, std::string_view help, const std::optional<double>& value,
             std::string_view moreLabels = {}) {
    // Returns before the HELP and TYPE lines, so no header is left without a sample.
    if (!value || !std::isfinite(*value)) return;
    // moreLabels is placed directly after the common labels, so it must bring its own leading
    // comma. Doubled braces print as single ones around the label set.
    text_ += fmt::format("# HELP {0} {1}\n# TYPE {0} gauge\n{0}{{{2}{3}}} {4}\n", name, help,
                         labels_, moreLabels, fmt::format("{}", *value));
  }
  std::string take() { return std::move(text_); }

 private:
  std::string labels_;
  std::string text_;
};

// An unset value stays unset, so that gauge() still drops it.
std::optional<double> scaled(const std::optional<double>& v, double factor) {
  return v ? std::optional(*v * factor) : std::nullopt;
}

}  // namespace

std::string renderPrometheus(const Report& r) {
  Exposition out(r);
  out.gauge("varn_up", "Whether the server answered and its checks ran (1) or not (0).",
            r.error ? 0.0 : 1.0);
  out.gauge("varn_probe_duration_seconds", "How long the probe ran.", r.durationSeconds);
  if (!r.error) {
    const Measurements& v = r.values;
    out.gauge("varn_sessions", "Sessions open on the server.", v.sessions);
    out.gauge("varn_sessions_limit", "The server's session limit.", v.sessionLimit);
    out.gauge("varn_statistics_age_seconds", "Time since the latest table analysis.",
              statisticsAgeSeconds(r));
    if (!r.tablespace.empty()) {
      const std::string tablespace = fmt::format(",tablespace=\"{}\"", labelValue(r.tablespace));
      out.gauge("varn_tablespace_size_bytes", "Size of the tablespace's data files.",
                scaled(v.tablespaceTotalMb, kBytesPerMb), tablespace);
      out.gauge("varn_tablespace_used_bytes", "Space used in the tablespace.",
                scaled(v.tablespaceUsedMb, kBytesPerMb), tablespace);
    }
  }
  return out.take();
}

}  // namespace varn::probe
