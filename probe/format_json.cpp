#include <cmath>
#include <nlohmann/json.hpp>

#include "probe/formats.h"

namespace varn::probe {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no form for infinity or NaN, so these become null like an unset value. The constexpr
// test keeps isfinite() out of the instances for text.
template <typename T>
Json orNull(const std::optional<T>& value) {
  if constexpr (std::is_floating_point_v<T>) {
    if (value && !std::isfinite(*value)) return nullptr;
  }
  return value ? Json(*value) : Json(nullptr);
}

// Shifts each character without testing it, so the input must be all A to Z: 'O' (79) becomes 'o'
// (111), but a digit or space would be mangled.
std::string lowerCase(std::string_view upper) {
  std::string out(upper);
  for (char& c : out) c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Each check by name: its state, error and time, and its figures keyed by the metric's name
// without "varn_", a label value after a dot; an "_info" metric gives its label's text instead.
Json checksJson(const std::vector<CheckOutcome>& checks) {
  Json out = Json::object();
  for (const CheckOutcome& c : checks) {
    Json values = Json::object();
    for (const Sample& s : c.samples) {
      std::string key = s.name.substr(s.name.starts_with("varn_") ? 5 : 0);
      if (key.ends_with("_info") && !s.labels.empty()) {
        values[key.substr(0, key.size() - 5)] = s.labels.front().second;
        continue;
      }
      for (const auto& [name, value] : s.labels) key += "." + value;
      values[key] = s.value;
    }
    out[c.check] = {
        {"status", !c.error        ? "ok"
                   : c.unavailable ? "unavailable"
                                   : "error"},
        {"error", orNull(c.error)},
        {"duration_ms", c.seconds * 1000},
        {"values", std::move(values)},
    };
  }
  return out;
}

}  // namespace

std::string renderJson(const Report& r, const Assessment& verdict) {
  const Measurements& v = r.values;
  const bool ok = !r.error;
  auto value = [ok](Json j) { return ok ? std::move(j) : Json(nullptr); };
  Json out = {
      {"status", ok ? "ok" : "error"},
      {"error", orNull(r.error)},
      {"host", r.host},
      {"port", r.portNumber},
      {"user", r.user},
      {"statistics", value(v.statistics)},
      {"last_analyzed_table", value(orNull(v.lastAnalyzedTable))},
      {"last_analyzed", value(v.lastAnalyzed ? Json(v.lastAnalyzed->rfc3339()) : Json(nullptr))},
      {"statistics_age_seconds", orNull(statisticsAgeSeconds(r))},
      {"statistics_stale", value(v.statisticsStale)},
      {"case_sensitive", value(orNull(v.caseSensitive))},
      {"charset", value(orNull(v.charset))},
      {"session_limit", value(orNull(v.sessionLimit))},
      {"sessions", value(orNull(v.sessions))},
      {"session_use_percent", value(orNull(v.sessionUsePercent))},
      {"tablespace", r.tablespace},
      {"tablespace_total_mb", value(orNull(v.tablespaceTotalMb))},
      {"tablespace_used_mb", value(orNull(v.tablespaceUsedMb))},
      {"tablespace_used_percent", value(orNull(v.tablespaceUsedPercent))},
      {"auto_extend", value(orNull(v.autoExtend))},
      {"state", lowerCase(severityName(verdict.severity))},
      {"problems", verdict.problems},
      {"duration_ms", r.durationSeconds * 1000},
      {"checks", checksJson(r.checks)},
  };
  // Server texts are not always valid UTF-8; a broken sequence must not cost the whole output.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

}  // namespace varn::probe
