#include "varn/dsn_check.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "driver/config/dsn.h"
#include "driver/config/properties.h"
#include "driver/config/property_table.h"
#include "driver/util/strings.h"

namespace varn::driver {
namespace {

struct Range {
  std::int64_t min;
  std::int64_t max;
};

// "A to B" of the reference table, where MAX is the largest 32-bit integer.
std::optional<Range> rangeOf(std::string_view text) {
  const auto at = text.find(" to ");
  if (at == std::string_view::npos) return std::nullopt;
  auto bound = [](std::string_view s) -> std::optional<std::int64_t> {
    s = trim(s);
    if (s == "MAX") return std::numeric_limits<std::int32_t>::max();
    return parseInt64(s);
  };
  auto min = bound(text.substr(0, at));
  auto max = bound(text.substr(at + 4));
  if (!min || !max) return std::nullopt;
  return Range{*min, *max};
}

bool inRange(std::string_view value, const Range& range) {
  auto number = parseInt64(value);
  return number && *number >= range.min && *number <= range.max;
}

// A special property's value: a number in one of its ranges or one of its words, in any case.
bool acceptedSpecial(std::string_view value, std::string_view accepted) {
  for (std::string_view item : split(accepted, ',')) {
    item = trim(item);
    if (auto range = rangeOf(item)) {
      if (inRange(value, *range)) return true;
    } else if (equalsIgnoreCase(trim(value), item)) {
      return true;
    }
  }
  return false;
}

// Why `value` is not used for `info`, or nullopt when it is.
std::optional<std::string> rejection(const PropertyInfo& info, const std::string& value) {
  const auto fallback = fmt::format("the default ({}) is used", info.defaultValue);
  switch (info.kind) {
    case PropertyKind::Integer: {
      auto range = rangeOf(info.accepted);
      if (!range || inRange(value, *range)) return std::nullopt;
      return fmt::format("not an integer from {}: {}", info.accepted, fallback);
    }
    case PropertyKind::Boolean:
      if (parseBoolText(value)) return std::nullopt;
      return fmt::format("not a boolean (1, t, true or 0, f, false): {}", fallback);
    case PropertyKind::Special:
      // A list in braces is taken as it is written.
      if (value.empty() || info.accepted.starts_with('{') ||
          acceptedSpecial(value, info.accepted)) {
        return std::nullopt;
      }
      return fmt::format("not one of {}: {}", info.accepted, fallback);
    default:
      return std::nullopt;
  }
}

const PropertyInfo* findProperty(std::string_view key) {
  for (const PropertyInfo& info : connectionProperties()) {
    if (equalsIgnoreCase(info.name, key)) return &info;
  }
  return nullptr;
}

}  // namespace

Result<std::vector<DsnWarning>> checkDsn(std::string_view dsn) {
  VARN_ASSIGN_OR_RETURN(ParsedDsn parsed, parseDsn(dsn));
  std::vector<DsnWarning> warnings;
  for (const auto& [key, value] : parsed.properties.values()) {
    const PropertyInfo* info = findProperty(key);
    if (info == nullptr) {
      if (!equalsIgnoreCase(key, parsed.hostString)) warnings.push_back({key, "", "unknown key"});
    } else if (auto why = rejection(*info, value)) {
      warnings.push_back({std::string(info->name), value, std::move(*why)});
    }
  }
  return warnings;
}

}  // namespace varn::driver
