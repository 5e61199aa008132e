// Plain decimal texts ("-12.50", see isDecimalText) as a DECIMAL(p, s) column shows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varn::server {

// `text` with exactly `scale` digits after the point: rounded half away from zero, or padded
// with zeros. A "+" sign is dropped, and so is the sign of a value that rounds to zero.
std::string decimalWithScale(std::string_view text, int scale);

// The digits before the point, leading zeros not counted: what the precision less the scale
// must hold.
std::size_t integerDigits(std::string_view text);

}  // namespace varn::server
