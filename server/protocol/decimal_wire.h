// DECIMAL cells in their base-100 wire form. Most cells are plain decimal texts of a few digits;
// those are read digit by digit. Anything else goes through a 256-bit MPFR float, which reads
// every number form but costs a hundred times more.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/engine/cell.h"
#include "server/engine/type_map.h"
#include "varn/result.h"

namespace varn::server {

// The wire form of a plain decimal text ("-12.50", "+7", "0.001"), exactly as the float path
// writes it. Nothing when the text is not plain, has more digits than the exact reading is proven
// for, or does not fit the wire form: the float path then answers, with its error.
std::optional<Bytes> decimalWireOfPlainText(std::string_view text);

// The general path: any number text MPFR reads.
Result<Bytes> decimalWireThroughFloat(const std::string& text, const ColumnType& type);

Result<Bytes> encodeDecimalCell(const Cell& cell, const ColumnType& type);

}  // namespace varn::server
