// Alert ranges as monitoring plugins take them: "80" (alert above 80), "10:" (below 10),
// "~:80" (above 80, no lower end), "10:80" (outside 10 to 80), "@10:20" (inside 10 to 20). A
// trailing "%" is accepted and dropped, as the levels are percentages already.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace varn::probe {

struct Range {
  double start = 0;                                      // -infinity for "~"
  double end = std::numeric_limits<double>::infinity();  // when left open
  bool inside = false;  // "@": alert inside the range rather than outside it
  std::string text;     // as perfdata shows it: the given range without "%"

  // Whether `value` reaches this level.
  bool alerts(double value) const;
  // "above 80%", "below 10%", "outside 10:80%", "inside 10:20%".
  std::string describe() const;
  // A plain upper level ("80", "0:80"): the only form two levels can be ordered in.
  bool isUpperLevel() const;
};

// The range, or why `text` is none; every number must lie from `low` to `high`.
struct ParsedRange {
  std::optional<Range> range;
  std::string refusal;
};
ParsedRange parseRange(std::string_view text, double low, double high);

}  // namespace varn::probe
