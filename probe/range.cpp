#include "probe/range.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "probe/text.h"

namespace varn::probe {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::optional<double> number(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

bool Range::alerts(double value) const {
  const bool within = value >= start && value <= end;
  return inside ? within : !within;
}

bool Range::isUpperLevel() const {
  return !inside && start == 0;
}

std::string Range::describe() const {
  if (inside) return fmt::format("inside {}%", std::string_view(text).substr(1));
  if (start == 0 || start == -kInfinity) return fmt::format("above {}%", plainNumber(end));
  if (end == kInfinity) return fmt::format("below {}%", plainNumber(start));
  return fmt::format("outside {}%", text);
}

ParsedRange parseRange(std::string_view text, double low, double high) {
  const std::string refusal = fmt::format(
      "not a range of percentages from {} to {} (N, N:, ~:N, N:M or @N:M, \"%\" allowed)",
      plainNumber(low), plainNumber(high));
  Range r;
  std::string_view body = text;
  if (body.ends_with('%')) body.remove_suffix(1);
  r.text = std::string(body);
  if (body.starts_with('@')) {
    r.inside = true;
    body.remove_prefix(1);
  }
  auto inBounds = [&](double v) { return v >= low && v <= high; };
  const auto colon = body.find(':');
  if (colon == std::string_view::npos) {
    const auto end = number(body);
    if (!end || !inBounds(*end)) return {std::nullopt, refusal};
    r.end = *end;
    return {r, {}};
  }
  const std::string_view startText = body.substr(0, colon), endText = body.substr(colon + 1);
  if (startText == "~") {
    r.start = -kInfinity;
  } else {
    const auto start = number(startText);
    if (!start || !inBounds(*start)) return {std::nullopt, refusal};
    r.start = *start;
  }
  if (!endText.empty()) {
    const auto end = number(endText);
    if (!end || !inBounds(*end) || *end < r.start) return {std::nullopt, refusal};
    r.end = *end;
  }
  if (r.start == -kInfinity && r.end == kInfinity) return {std::nullopt, refusal};
  return {r, {}};
}

}  // namespace varn::probe
