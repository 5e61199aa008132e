// Statistics reports as plain-text tables: columns as wide as their longest cell (at most 32
// bytes), a longer cell continued on the next line of its row, rows between separator lines.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/observe/stat/stat_records.h"

namespace varn::driver::observe {

inline constexpr std::size_t kMaxColumnWidth = 32;
inline constexpr std::size_t kRowsPerChunk = 100;

// A cell's text: numbers in decimal, histograms as "[1 2 3]", tabs and line breaks removed;
// empty for a missing column.
std::string cellText(const StatRow& row, std::string_view column);

// `rows` (header included) in chunks of at most kRowsPerChunk rows; only the first chunk starts
// with a separator line.
std::vector<std::string> renderTable(const std::vector<StatRow>& rows,
                                     std::span<const std::string_view> columns);

}  // namespace varn::driver::observe
