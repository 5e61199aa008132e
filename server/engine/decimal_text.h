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

// Digits from the first non-zero one to the last: what a binary float must hold exactly.
std::size_t significantDigits(std::string_view text);

// Whether one of SQLite's numbers holds the value exactly: an integer within 64 bits, or a
// number with a point and at most 15 significant digits (what a double gives back unchanged).
// Otherwise only its text keeps every digit.
bool numberHoldsExactly(std::string_view text);

}  // namespace varn::server
