/*
 * Turns numbers and field values into printable text. percent and fmt1 build on fixed, while
 * plainNumber works alone with six decimals.
 */
#include "probe/text.h"

#include <fmt/format.h>

#include <cmath>

namespace varn::probe {

std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return fmt::format("{:.{}f}", v, decimals);
}

std::string percent(double v) {
  return fixed(v, 1) + "%";
}

std::string fmt1(double v) {
  if (!std::isfinite(v)) return "N/A";
  return fixed(v, 1);
}

std::string plainNumber(double v) {
  std::string out = fmt::format("{:.6f}", v);
  // The decimal point stops the erasing, so 80.000000 becomes "80." and then "80", and the zeros
  // of 100 survive.
  out.erase(out.find_last_not_of('0') + 1);
  if (out.ends_with('.')) out.pop_back();
  // A tiny negative such as -0.0000001 rounds to "-0.000000" and would end as "-0".
  return out == "-0" ? "0" : out;
}

std::string fieldText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // As a signed char, bytes from 0x80 up would be negative and pass the test for control
    // characters below 0x20.
    const auto c = static_cast<unsigned char>(value[i]);
    const std::string_view rest = value.substr(i);
    // Tested before the general control case, which would turn the pair into two spaces.
    if (c == '\r' && rest.starts_with("\r\n")) {
      out += ' ';
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c == 0xc2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) >= 0x80 &&
               static_cast<unsigned char>(rest[1]) <= 0x9f) {  // U+0080 to U+009F
      out += ' ';
      ++i;
    } else if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) {
      out += ' ';
      i += 2;
    } else if (c == '|') {
      out += "\u00a6";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace varn::probe
