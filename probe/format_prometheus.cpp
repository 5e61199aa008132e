/*
 * Builds one exposition for the whole run. The samples of each report are collected, given the
 * report's host and port labels and moved into a shared list, which exposition() turns into text
 * once at the end.
 */
#include "probe/checks.h"
#include "probe/formats.h"
#include "probe/metrics.h"

namespace varn::probe {

std::string renderPrometheus(const Report& r) {
  return renderPrometheus(std::span(&r, 1));
}

std::string renderPrometheus(std::span<const Report> reports) {
  std::vector<Sample> all;
  for (const Report& r : reports) {
    std::vector<Sample> samples = {
        {"varn_up",
         "Whether the server answered and its checks ran (1) or not (0).",
         {},
         r.error ? 0.0 : 1.0},
        {"varn_probe_duration_seconds", "How long the probe ran.", {}, r.durationSeconds},
    };
    // A failed report gives just varn_up 0 and its duration.
    if (!r.error) {
      for (Sample& s : batterySamples(r.values, r.checkedAt, r.tablespace)) {
        samples.push_back(std::move(s));
      }
      for (Sample& s : checkSamples(r.checks)) samples.push_back(std::move(s));
    }
    const Labels address = {{"host", r.host}, {"port", std::to_string(r.portNumber)}};
    for (Sample& s : samples) {
      // These labels keep the same metric of two hosts apart.
      s.labels.insert(s.labels.begin(), address.begin(), address.end());
      all.push_back(std::move(s));
    }
  }
  return exposition(all);
}

}  // namespace varn::probe
