#include "server/engine/decimal_text.h"

#include <algorithm>

#include "driver/util/strings.h"

namespace varn::server {

std::string decimalWithScale(std::string_view text, int scale) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  std::string integer(text.substr(0, point));
  std::string fraction(point == std::string_view::npos ? std::string_view()
                                                       : text.substr(point + 1));
  const auto keep = static_cast<std::size_t>(scale);
  bool roundUp = false;
  if (fraction.size() > keep) {
    // The first dropped digit alone settles the rounding, on the magnitude without its sign:
    // -12.995 at scale 2 keeps the digits 1299, carries to 1300 and gives -13.00.
    roundUp = fraction[keep] >= '5';
    fraction.resize(keep);
  }
  fraction.append(keep - fraction.size(), '0');
  std::string digits = integer + fraction;
  if (roundUp) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }
  // Measured after the carry, which may have added a digit: 9.99 at scale 1 goes from 99 to 100,
  // so two digits now stand before the point and the result is 10.0.
  std::size_t integerLength = digits.size() - keep;
  std::size_t firstDigit = digits.find_first_not_of('0');
  // Leading zeros go, but one digit stays before the point.
  std::size_t drop = std::min(firstDigit == std::string::npos ? integerLength : firstDigit,
                              integerLength > 0 ? integerLength - 1 : 0);
  std::string out = negative && firstDigit != std::string::npos ? "-" : "";
  if (integerLength == 0) out += '0';
  out.append(digits, drop, integerLength - drop);
  if (keep > 0) out.append(".").append(digits, integerLength, keep);
  return out;
}

std::size_t integerDigits(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  text = text.substr(0, text.find('.'));
  const std::size_t first = text.find_first_not_of('0');
  return first == std::string_view::npos ? 0 : text.size() - first;
}

std::size_t significantDigits(std::string_view text) {
  const std::size_t first = text.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  const std::size_t last = text.find_last_of("123456789");
  const std::size_t point = text.find('.', first);
  return last - first + 1 - (point != std::string_view::npos && point < last ? 1 : 0);
}

bool numberHoldsExactly(std::string_view text) {
  if (text.find('.') == std::string_view::npos) return parseInt64(text).has_value();
  constexpr std::size_t kExactDoubleDigits = 15;  // DBL_DIG
  return significantDigits(text) <= kExactDoubleDigits;
}

}  // namespace varn::server
