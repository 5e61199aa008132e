/*
 * Lays out rows as a text table in two passes. The first turns every cell into text and finds the
 * column widths over all rows; the second draws the rows with those widths, so the chunks line up
 * when written one after another. No rows give no chunks.
 */
#include "driver/observe/stat/stat_table.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace varn::driver::observe {
namespace {

struct Texter {
  std::string operator()(std::int64_t n) const { return std::to_string(n); }
  std::string operator()(const std::string& s) const { return s; }
  std::string operator()(const std::vector<std::int64_t>& counts) const {
    return fmt::format("[{}]", fmt::join(counts, " "));
  }
};

// One plus for the left edge and width + 1 for each column with its bar: widths 3 and 5 give 11,
// the length of a rendered line.
std::string separator(const std::vector<std::size_t>& widths) {
  std::string line = "+";
  for (std::size_t width : widths) line.append(width + 1, '+');
  return line + "\n";
}

// One row with its continuation lines.
void renderRow(std::string& out, std::vector<std::string> cells,
               const std::vector<std::size_t>& widths) {
  // Each pass prints up to a column's width and removes it from the cell: 40 bytes at width 32
  // take two lines. A non-empty cell needs a width above 0, or the loop would not end.
  bool more = true;
  while (more) {
    more = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::size_t shown = std::min(cells[i].size(), widths[i]);
      out += '|';
      out.append(cells[i], 0, shown);
      out.append(widths[i] - shown, ' ');
      cells[i].erase(0, shown);
      more = more || !cells[i].empty();
    }
    out += "|\n";
  }
}

}  // namespace

std::string cellText(const StatRow& row, std::string_view column) {
  const auto found = row.find(column);
  if (found == row.end()) return {};
  std::string text = std::visit(Texter{}, found->second);
  std::erase_if(text, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  return text;
}

std::vector<std::string> renderTable(const std::vector<StatRow>& rows,
                                     std::span<const std::string_view> columns) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  std::vector<std::size_t> widths(columns.size(), 0);
  for (const StatRow& row : rows) {
    auto& texts = cells.emplace_back();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      texts.push_back(cellText(row, columns[i]));
      widths[i] = std::max(widths[i], std::min(texts.back().size(), kMaxColumnWidth));
    }
  }
  const std::string rule = separator(widths);
  std::vector<std::string> chunks;
  // 250 rows make chunks of 100, 100 and 50.
  for (std::size_t first = 0; first < cells.size(); first += kRowsPerChunk) {
    std::string chunk = first == 0 ? rule : std::string();
    const std::size_t end = std::min(cells.size(), first + kRowsPerChunk);
    for (std::size_t i = first; i < end; ++i) {
      renderRow(chunk, std::move(cells[i]), widths);
      chunk += rule;
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

}  // namespace varn::driver::observe
