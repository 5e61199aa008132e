/*
 * Groups a flat list of samples into Prometheus families by exact name and lets the library's text
 * serializer write them.
 */
#include "probe/metrics.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <algorithm>
#include <iterator>
#include <sstream>

namespace varn::probe {

std::string exposition(const std::vector<Sample>& samples, const Labels& common) {
  std::vector<prometheus::MetricFamily> families;
  for (const Sample& s : samples) {
    auto family = std::find_if(families.begin(), families.end(),
                               [&](const auto& f) { return f.name == s.name; });
    if (family == families.end()) {
      // The first sample of a name fixes the family's help and type. Later samples of that name
      // must carry the same `counter` flag, because the serializer picks the value to write by the
      // family's type.
      families.push_back(
          {s.name,
           s.help,
           s.counter ? prometheus::MetricType::Counter : prometheus::MetricType::Gauge,
           {}});
      // push_back may have moved the elements, so the iterator is taken afresh.
      family = std::prev(families.end());
    }
    prometheus::ClientMetric metric;
    for (const auto& [name, value] : common) metric.label.push_back({name, value});
    for (const auto& [name, value] : s.labels) metric.label.push_back({name, value});
    (s.counter ? metric.counter.value : metric.gauge.value) = s.value;
    family->metric.push_back(std::move(metric));
  }
  // The serializer writes numbers through the stream: the classic locale keeps the decimal point.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  prometheus::TextSerializer().Serialize(out, families);
  return std::move(out).str();
}

}  // namespace varn::probe
