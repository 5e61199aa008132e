// Numbers and texts as the probe's human-readable outputs print them.
#pragma once

#include <string>
#include <string_view>

namespace varn::probe {

// "%.Nf" with a decimal point whatever the process locale; NaN and the infinities are spelled
// NaN, +Inf and -Inf rather than left to the C library.
std::string fixed(double v, int decimals);
// fixed(v, 1) followed by "%".
std::string percent(double v);
// "%.1f", or "N/A" for NaN and infinities.
std::string fmt1(double v);

// A finite number in plain decimal notation (never an exponent), without trailing zeros, for
// machine-read outputs: "80", "67.58", "0.012".
std::string plainNumber(double v);

// One field value made safe for a one-line output: every control character (C0, DEL, C1) and
// the Unicode line and paragraph separators become a space, CR LF one space, and "|" becomes
// U+00A6 "¦", so that no value can add a line or a field.
std::string fieldText(std::string_view value);

}  // namespace varn::probe
