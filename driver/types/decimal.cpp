/*
 * Converts numbers between GMP integers, MPFR floats, text and the server's base-100 wire bytes,
 * with VarnDecimal as the meeting point. A value is its sign times the integer written in digits_
 * times 10^weight_, and zero has sign 0 and no digits. Building from a nonzero number or text ends
 * in normalise, which leaves an even weight and an even digit count; encodePairs relies on both
 * when it cuts the digits into pairs. Decoding gets the same alignment straight from the bytes.
 * Scanned text is first read digit by digit, with no float in between.
 */
#include "varn/decimal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "driver/errors.h"
#include "driver/types/bind_value.h"
#include "driver/util/strings.h"

namespace varn::types {
namespace {

// fromInt64 casts to long on its way into mpz_class, so a platform with a 32-bit long, such as
// 64-bit Windows, must not compile this.
static_assert(sizeof(unsigned long) == sizeof(std::uint64_t), "mpz_class takes 64-bit values");

constexpr mpfr_prec_t kFloatBits = 64;
constexpr std::uint8_t kZeroByte = 0x80;
// Negative pair bytes run from 2 to 101, so 102 cannot be mistaken for a pair and decodeDecimal
// stops at it.
constexpr std::uint8_t kNegativeEnd = 102;
// The exponent byte plus 20 pairs for a positive value, or plus 19 pairs and the end mark for a
// negative one.
constexpr std::size_t kMaxWireBytes = 21;
constexpr std::size_t kMaxPositivePairs = 20;
constexpr std::size_t kMaxNegativePairs = 19;
constexpr std::size_t kMaxWireDigits = 2 * kMaxPositivePairs;

// Trailing zeros go into the weight; then the weight is made even and the digits split into
// base-100 pairs aligned on the decimal point.
void normalise(std::string& digits, std::int64_t& weight) {
  // For 1.5 the digits "15" with weight -1 have no zeros to drop; the odd weight turns them into
  // "150" with weight -2, and the odd length into "0150". The value stays 150 x 10^-2, now cut as
  // 01|50 around the decimal point.
  std::size_t kept = digits.find_last_not_of('0') + 1;  // 0 for no digits but zeros
  weight += static_cast<std::int64_t>(digits.size() - kept);
  digits.resize(kept);
  if (weight % 2 != 0) {
    digits.push_back('0');
    weight -= 1;
  }
  // The pad goes in front, where it changes neither the value nor the weight.
  if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
}

// The fewest decimal digits that read back, at the float's own precision, as the float's
// magnitude; with the exponent e of 0.DIGITS x 10^e.
std::pair<std::string, mpfr_exp_t> shortestDigits(const BigFloat& value) {
  BigFloat magnitude(value.precision());
  mpfr_abs(magnitude.get(), value.get(), MPFR_RNDN);
  BigFloat back(value.precision());
  std::size_t most = mpfr_get_str_ndigits(10, value.precision());
  std::string digits;
  mpfr_exp_t exponent = 0;
  // Tries one more digit each round and stops at the first text that reads back equal. 1.5 gives
  // "2" at one digit, which fails, then "15" with exponent 1, read back as 15e-1. At `most` digits
  // the round trip is certain, so the last round needs no fallback.
  for (std::size_t n = 1; n <= most; ++n) {
    char* text = mpfr_get_str(nullptr, &exponent, 10, n, magnitude.get(), MPFR_RNDN);
    digits = text;
    // The text was allocated by MPFR and must go back through its own free function; `digits`
    // already holds a copy.
    mpfr_free_str(text);
    std::string candidate =
        fmt::format("{}e{}", digits, static_cast<long>(exponent) - static_cast<long>(n));
    mpfr_set_str(back.get(), candidate.c_str(), 10, MPFR_RNDN);
    if (mpfr_equal_p(back.get(), magnitude.get())) break;
  }
  return {digits, exponent};
}

// Rounds a magnitude's digit text to at most `pairs` base-100 pairs, half away from zero.
void roundToPairs(std::string& digits, std::int64_t& weight, std::size_t pairs) {
  std::size_t keep = 2 * pairs;
  if (digits.size() <= keep) return;
  bool up = digits[keep] >= '5';
  // An even number of digits is cut, so the weight stays even and the pairs stay aligned.
  weight += static_cast<std::int64_t>(digits.size() - keep);
  digits.resize(keep);
  if (up) {
    std::size_t i = keep;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    // The carry ran through every kept digit. "9999" cut to one pair becomes "00", then "100" with
    // weight 2, and normalise makes it "01" with weight 4, which is 10000.
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }
  if (digits.find_first_not_of('0') != std::string::npos) normalise(digits, weight);
}

Error tooFar() {
  return errors::RUZE_DATA_OVERFLOW.raise(
      fmt::format("\tmagnitude beyond 10^±{}", VarnDecimal::kMaxWeight));
}

}  // namespace

VarnDecimal VarnDecimal::withPrecision(std::int32_t prec, std::int32_t scale) {
  VarnDecimal d;
  d.valid_ = true;
  d.prec_ = prec;
  d.scale_ = scale;
  if (scale == kFloatingScale) {
    // The server counts a floating decimal's precision in bits.
    d.prec_ = static_cast<std::int32_t>(std::lround(prec * 0.30103)) + 1;
    d.scale_ = -1;
  }
  return d;
}

Result<VarnDecimal> VarnDecimal::newDecimal(const mpz_class& value, std::int32_t prec,
                                            std::int32_t scale) {
  VarnDecimal d = withPrecision(prec, scale);
  d.sign_ = sgn(value);
  if (d.sign_ == 0) return d;
  mpz_class magnitude = abs(value);
  std::string digits = magnitude.get_str(10);
  // The count is taken before normalise, so trailing zeros use up precision: 1000 does not fit a
  // precision of 3. A precision of 0 or less leaves only kMaxIntegerDigits as the limit.
  if ((d.prec_ > 0 && static_cast<std::size_t>(d.prec_) < digits.size()) ||
      digits.size() > kMaxIntegerDigits) {
    return errors::RUZE_DATA_TOO_LONG.raise(fmt::format(
        "\t{} digits, at most {} allowed", digits.size(),
        d.prec_ > 0 ? std::min<std::size_t>(d.prec_, kMaxIntegerDigits) : kMaxIntegerDigits));
  }
  d.digits_ = std::move(digits);
  normalise(d.digits_, d.weight_);
  return d;
}

Result<VarnDecimal> VarnDecimal::newDecimal(const BigFloat& value, std::int32_t prec,
                                            std::int32_t scale) {
  // NaN and infinities must be gone before mpfr_get_exp below, which is defined for nonzero finite
  // numbers only; the sign test takes care of zero.
  if (!mpfr_number_p(value.get())) {
    return errors::RUZE_DATA_CONVERTION_ERROR.raise("\tnot a finite number");
  }
  VarnDecimal d = withPrecision(prec, scale);
  d.sign_ = mpfr_sgn(value.get());
  if (d.sign_ == 0) return d;
  // mpfr_sgn promises only a negative, zero or positive result, while sign_ is kept at -1, 0 or 1.
  d.sign_ = d.sign_ < 0 ? -1 : 1;
  // A binary exponent this far out is far past the bound whatever the digits: refuse it before
  // spending time on them.
  if (std::abs(static_cast<std::int64_t>(mpfr_get_exp(value.get()))) > 4 * kMaxWeight) {
    return tooFar();
  }
  auto [digits, exponent] = shortestDigits(value);
  // Moves the point from in front of the digits to behind them: 0.15 x 10^1 becomes 15 x 10^-1.
  d.weight_ = static_cast<std::int64_t>(exponent) - static_cast<std::int64_t>(digits.size());
  if (std::abs(d.weight_) > kMaxWeight) return tooFar();
  d.digits_ = std::move(digits);
  normalise(d.digits_, d.weight_);
  return d;
}

Result<VarnDecimal> VarnDecimal::fromBigInt(const mpz_class& value) {
  // The precision comes from the number's own text, so it is never too small for the digits and
  // only kMaxIntegerDigits can refuse the value.
  auto textLength = static_cast<std::int32_t>(value.get_str(10).size());
  return newDecimal(value, textLength, 0);
}

Result<VarnDecimal> VarnDecimal::fromInt64(std::int64_t value) {
  return fromBigInt(mpz_class(static_cast<long>(value)));
}

Result<VarnDecimal> VarnDecimal::fromBigFloat(const BigFloat& value) {
  auto bits = static_cast<std::int32_t>(value.precision());
  return newDecimal(value, bits, bits);
}

Result<VarnDecimal> VarnDecimal::fromFloat64(double value) {
  return fromBigFloat(BigFloat(value));
}

Result<VarnDecimal> VarnDecimal::fromString(std::string_view text) {
  std::string trimmed(trim(text));
  BigFloat f(kFloatBits);
  char* end = nullptr;
  // The text is rounded to a 64-bit mantissa here, about 19 significant digits; fromPlainText is
  // the reading that keeps them all.
  mpfr_strtofr(f.get(), trimmed.c_str(), &end, 10, MPFR_RNDN);
  // Empty text needs its own test, since `end` would equal the start and pass as fully read. The
  // last test refuses the "nan" and "inf" spellings that MPFR accepts.
  if (trimmed.empty() || end != trimmed.c_str() + trimmed.size() || !mpfr_number_p(f.get())) {
    return errors::RUZE_DATA_CONVERTION_ERROR.raise(fmt::format("\t\"{}\" is not a number", text));
  }
  return fromBigFloat(f);
}

// An empty optional means the text is not in this plain form and the caller may try another
// reading; a number of the right form but too large comes back as an error inside the Result.
std::optional<Result<VarnDecimal>> VarnDecimal::fromPlainText(std::string_view text) {
  std::string_view rest = trim(text);
  int sign = 1;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    if (rest.front() == '-') sign = -1;
    rest.remove_prefix(1);
  }
  std::string digits;
  std::int64_t weight = 0;
  bool point = false;
  std::size_t at = 0;
  for (; at < rest.size(); ++at) {
    const char c = rest[at];
    if (c >= '0' && c <= '9') {
      // Leading zeros are not stored, yet those after the point still lower the weight: "0.05"
      // gives "5" with weight -2.
      if (!digits.empty() || c != '0') digits.push_back(c);
      if (point) --weight;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Counts the digit characters read, dropped zeros included, so "0" is a number while "." and a
  // lone sign are not.
  const std::size_t mantissa = at - (point ? 1 : 0);
  if (mantissa == 0) return std::nullopt;
  if (at < rest.size()) {
    if (rest[at] != 'e' && rest[at] != 'E') return std::nullopt;
    std::string_view exponent = rest.substr(at + 1);
    if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
    const std::optional<std::int64_t> e = parseInt64(exponent);
    // The bound also keeps the sum with the weight far from overflow.
    if (!e || std::abs(*e) > 4 * kMaxWeight) return std::nullopt;
    weight += *e;
  }
  VarnDecimal d;
  d.valid_ = true;
  // Precision and scale are taken before normalise changes the digits, so "1.50" reports 3 and 2,
  // each capped at the 40 digits the wire can carry.
  d.prec_ = static_cast<std::int32_t>(std::clamp<std::size_t>(digits.size(), 1, kMaxWireDigits));
  d.scale_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(-weight, 0, kMaxWireDigits));
  if (digits.empty()) return Result<VarnDecimal>(d);
  normalise(digits, weight);
  if (std::abs(weight) > kMaxWeight) return Result<VarnDecimal>(tooFar());
  d.sign_ = sign;
  d.digits_ = std::move(digits);
  d.weight_ = weight;
  return Result<VarnDecimal>(std::move(d));
}

mpz_class VarnDecimal::toBigInt() const {
  if (sign_ == 0) return 0;
  // Base 10 is given explicitly because the digits may start with a pad zero, which automatic base
  // detection would read as octal.
  mpz_class n(digits_, 10);
  if (sign_ < 0) n = -n;
  mpz_class scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(std::abs(weight_)));
  if (weight_ > 0) return n * scale;
  // Division truncates toward zero, so -1.5 gives -1.
  if (weight_ < 0) mpz_tdiv_q(n.get_mpz_t(), n.get_mpz_t(), scale.get_mpz_t());
  return n;
}

BigFloat VarnDecimal::toBigFloat() const {
  BigFloat f(kFloatBits);
  if (sign_ == 0) return f;
  mpfr_set_str(f.get(), ((sign_ < 0 ? "-" : "") + digits_).c_str(), 10, MPFR_RNDN);
  if (weight_ != 0) {
    // 10^|weight| correctly rounded to the same mantissa, as reading its text would give.
    BigFloat power(kFloatBits);
    mpfr_ui_pow_ui(power.get(), 10, static_cast<unsigned long>(std::abs(weight_)), MPFR_RNDN);
    if (weight_ > 0) {
      mpfr_mul(f.get(), f.get(), power.get(), MPFR_RNDN);
    } else {
      mpfr_div(f.get(), f.get(), power.get(), MPFR_RNDN);
    }
  }
  return f;
}

double VarnDecimal::toFloat64() const {
  return toBigFloat().toDouble();
}

std::string VarnDecimal::toString() const {
  std::string text = magnitudeText();
  // The wire drops trailing zeros a fixed scale keeps; the floating mark has no scale to keep.
  if (padsToScale_ && scale_ > 0 && scale_ < kFloatingScale) {
    const std::size_t point = text.find('.');
    const std::size_t shown = point == std::string::npos ? 0 : text.size() - point - 1;
    if (point == std::string::npos) text.push_back('.');
    const auto wanted = static_cast<std::size_t>(scale_);
    if (shown < wanted) text.append(wanted - shown, '0');
  }
  if (sign_ < 0 && !digits_.empty()) text.insert(0, 1, '-');
  return text;
}

std::string VarnDecimal::magnitudeText() const {
  if (sign_ == 0 || digits_.empty()) return "0";
  std::string text = digits_;
  if (weight_ > 0) {
    text.append(static_cast<std::size_t>(weight_), '0');
  } else if (weight_ < 0) {
    auto fraction = static_cast<std::size_t>(-weight_);
    // Exactly one digit, a zero, before the point when the value is below 1.
    if (text.size() <= fraction) text.insert(0, fraction + 1 - text.size(), '0');
    text.insert(text.size() - fraction, 1, '.');
  }
  // Alignment leaves at most one pad zero at each end of normalised digits. "0150" with weight -2
  // becomes "01.50", then "1.50", and the next line makes it "1.5"; the zero in "0.05" stays
  // because the point follows it.
  if (text.size() > 1 && text[0] == '0' && text[1] != '.') text.erase(0, 1);
  if (text.find('.') != std::string::npos && text.back() == '0') text.pop_back();
  return text;
}

// Dispatches on the kind the access layer holds. A null driver pointer counts as NULL, a driver
// value that is no decimal is read through its text, and times and raw bytes are refused.
Status VarnDecimal::scan(const sql::Value& source) {
  return std::visit(
      [&](const auto& v) -> Status {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return scan(nullptr);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<const sql::DriverValue>>) {
          if (!v) return scan(nullptr);
          // A decimal the driver decoded (an output parameter, a composite's member).
          if (const auto* argument = dynamic_cast<const VarnArgument*>(v.get())) {
            if (const auto* decimal = std::get_if<VarnDecimal>(&argument->value())) {
              return scan(*decimal);
            }
          }
          return scan(v->text());
        } else if constexpr (std::is_same_v<T, std::string>) {
          // A DECIMAL column arrives as its text: read it whole, not through a float.
          if (auto exact = fromPlainText(v)) return assign(std::move(*exact));
          return scan(v);
        } else if constexpr (std::is_same_v<T, sql::Time> || std::is_same_v<T, sql::Bytes>) {
          return unsupportedScan();
        } else {
          return scan(v);
        }
      },
      source.storage());
}

Status VarnDecimal::assign(Result<VarnDecimal> built) {
  // A failed conversion leaves the current value untouched.
  if (!built.ok()) return std::move(built).error();
  *this = std::move(built).value();
  return okStatus();
}

namespace {

// `digits` aligned on base-100 pairs as a VarnDecimal keeps them; every pair is written as given.
Result<std::vector<std::uint8_t>> encodePairs(bool negative, std::string digits,
                                              std::int64_t weight) {
  // Rounding comes before the exponent is worked out, since a carry can add a pair in front.
  roundToPairs(digits, weight, negative ? kMaxNegativePairs : kMaxPositivePairs);
  // Pairs before the decimal point: the exponent of the first pair plus one.
  std::int64_t leading = (weight + static_cast<std::int64_t>(digits.size())) / 2;
  // Positive first bytes run from 129 to 255 and negative ones from 1 to 126, so the top bit tells
  // the sign and 0x80 is left for zero.
  if (leading > (negative ? 62 : 63) || leading < -63) {
    return errors::RUZE_DATA_TOO_LONG.raise(
        fmt::format("\tbase-100 exponent {} out of range", leading - 1));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(digits.size() / 2 + 2);
  // 1.5, held as "0150" with weight -2, has one leading pair and becomes 193, 2, 51; -1.5 becomes
  // 62, 100, 51, 102.
  bytes.push_back(static_cast<std::uint8_t>(negative ? 63 - leading : leading + 192));
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    int pair = (digits[i] - '0') * 10 + (digits[i + 1] - '0');
    bytes.push_back(static_cast<std::uint8_t>(negative ? 101 - pair : pair + 1));
  }
  if (negative) bytes.push_back(kNegativeEnd);
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> encodeDecimal(const VarnDecimal& value) {
  if (value.sign_ == 0) return std::vector<std::uint8_t>{kZeroByte};
  return encodePairs(value.sign_ < 0, value.digits_, value.weight_);
}

Result<std::vector<std::uint8_t>> encodeDecimalDigits(int sign, std::string digits,
                                                      std::int64_t weight) {
  const std::size_t first = digits.find_first_not_of('0');
  if (sign == 0 || first == std::string::npos) return std::vector<std::uint8_t>{kZeroByte};
  // Leading zeros would otherwise use up the limited pairs and raise the exponent byte. Text of
  // zeros alone has already returned, so normalise keeps at least one digit.
  digits.erase(0, first);
  normalise(digits, weight);
  return encodePairs(sign < 0, std::move(digits), weight);
}

Result<VarnDecimal> decodeDecimal(std::span<const std::uint8_t> bytes, std::int32_t prec,
                                  std::int32_t scale) {
  if (bytes.empty() || bytes.size() > kMaxWireBytes) {
    return errors::RUZE_FATAL_ERROR.raise(
        fmt::format("\tdecimal of {} bytes, 1 to {} expected", bytes.size(), kMaxWireBytes));
  }
  VarnDecimal d;
  d.valid_ = true;
  d.prec_ = prec;
  d.scale_ = scale;
  d.padsToScale_ = true;
  // Zero returns with no digits and its sign unset, but with the scale kept so that toString can
  // still pad it.
  if (bytes[0] == kZeroByte || bytes.size() == 1) return d;
  bool positive = (bytes[0] & 0x80) != 0;
  for (std::uint8_t b : bytes.subspan(1)) {
    int pair = positive ? b - 1 : 101 - b;
    if (pair < 0 || pair > 99) break;  // the end mark, or a byte that is not a digit pair
    d.digits_.push_back(static_cast<char>('0' + pair / 10));
    d.digits_.push_back(static_cast<char>('0' + pair % 10));
  }
  // Without a single digit pair the value is zero, whatever byte 0 said.
  if (d.digits_.empty()) return d;
  d.sign_ = positive ? 1 : -1;
  std::int64_t exponent = positive ? bytes[0] - 193 : 62 - bytes[0];
  // The bytes 193, 2, 51 give exponent 0 and digits "0150", so the weight is 0 - 4 + 2 = -2 and
  // the value 1.5. The result is always even, as encodePairs needs if the value is sent back.
  d.weight_ = 2 * exponent - static_cast<std::int64_t>(d.digits_.size()) + 2;
  return d;
}

}  // namespace varn::types
