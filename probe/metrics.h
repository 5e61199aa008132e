// Gauges (and the exporter's own counters) as the probe's prometheus output and the exporter expose
// them: one sample a series, its labels fixed by the check that made it, so that the number of
// series stays bounded.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varn::probe {

using Labels = std::vector<std::pair<std::string, std::string>>;

struct Sample {
  std::string name;  // "varn_..."
  std::string help;
  Labels labels;
  double value = 0;
  bool counter = false;  // a total that only grows; a gauge otherwise
};

// The text exposition format: samples of one name grouped under its HELP and TYPE lines, in the
// order the names first appear; `common` labels come first on every sample.
std::string exposition(const std::vector<Sample>& samples, const Labels& common = {});

}  // namespace varn::probe
