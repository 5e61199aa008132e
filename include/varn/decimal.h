// DECIMAL values: exact decimal numbers carried as a digit text and a power of ten, and their
// base-100 wire form.
//
// Wire form, 1 to 21 bytes: zero is the single byte 0x80. Otherwise byte 0 holds the sign and the
// base-100 exponent E of the first digit pair (193 + E when positive, 62 - E when negative), then
// the pairs follow most significant first (pair + 1 when positive, 101 - pair when negative, at
// most 20 and 19 of them), and a negative value ends with the byte 102.
#pragma once

#include <gmpxx.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "varn/argument.h"
#include "varn/big_float.h"
#include "varn/export.h"
#include "varn/result.h"
#include "varn/scan.h"
#include "varn/sql/value.h"

namespace varn::types {

class VARN_EXPORT VarnDecimal {
 public:
  // The server's mark, in a descriptor's scale, of a floating decimal.
  static constexpr std::int32_t kFloatingScale = 129;
  // Most digits an integer may bring.
  static constexpr std::size_t kMaxIntegerDigits = 40;
  // Largest power of ten a decimal built from a float or a text may carry. The wire holds far
  // less; the bound only keeps a text like "1e300000000" from costing gigabytes in toString.
  static constexpr std::int64_t kMaxWeight = 4096;

  // The NULL decimal: zero and not valid.
  VarnDecimal() = default;

  static Result<VarnDecimal> fromInt64(std::int64_t value);
  static Result<VarnDecimal> fromBigInt(const mpz_class& value);
  // NaN and infinities are not numbers a decimal can hold: RUZE_DATA_CONVERTION_ERROR.
  static Result<VarnDecimal> fromFloat64(double value);
  // A magnitude beyond 10^kMaxWeight, or below 10^-kMaxWeight, fails with RUZE_DATA_OVERFLOW.
  static Result<VarnDecimal> fromBigFloat(const BigFloat& value);
  // Decimal and exponent forms, surrounding white space allowed, read with a 64-bit mantissa (so
  // digits past about the 19th are rounded off). Anything else: RUZE_DATA_CONVERTION_ERROR.
  static Result<VarnDecimal> fromString(std::string_view text);

  // The common constructor, with the precision and scale of a descriptor. From an integer, more
  // digits than a positive `prec` allows, or than 40, fail with RUZE_DATA_TOO_LONG.
  static Result<VarnDecimal> newDecimal(const mpz_class& value, std::int32_t prec,
                                        std::int32_t scale);
  static Result<VarnDecimal> newDecimal(const BigFloat& value, std::int32_t prec,
                                        std::int32_t scale);

  // -1, 0 or 1; with 0 the other parts carry nothing.
  int sign() const { return sign_; }
  // The value is sign x digits x 10^weight.
  std::int64_t weight() const { return weight_; }
  std::int32_t prec() const { return prec_; }
  // -1 for none.
  std::int32_t scale() const { return scale_; }
  // Decimal digits, no sign or point, of even length.
  const std::string& digits() const { return digits_; }
  // Not SQL NULL.
  bool valid() const { return valid_; }

  // Truncated toward zero.
  mpz_class toBigInt() const;
  // With a 64-bit mantissa.
  BigFloat toBigFloat() const;
  double toFloat64() const;
  // Plain decimal text: "123.45", "-0.5", "1200", "0". A decimal read from the server shows at
  // least as many fraction digits as its column's scale: DECIMAL(12,2) 1000.5 reads "1000.50".
  std::string toString() const;

  // Scanning from a value of the access layer: null, integers, floats, texts and decimals;
  // anything else fails with the unsupported-scan error. On failure this decimal is unchanged.
  template <typename T>
  Status scan(const T& source);
  // A column value as the access layer holds it: NULL, a number, a decimal's text, or the
  // driver's own decimal. A value that came as a decimal keeps every digit: the driver's decimal
  // is copied, and a plain decimal text (digits, a point, an exponent) is read digit for digit.
  Status scan(const sql::Value& source);

  // Itself when valid, else null.
  std::optional<VarnDecimal> value() const {
    return valid_ ? std::optional<VarnDecimal>(*this) : std::nullopt;
  }

 private:
  friend Result<VarnDecimal> decodeDecimal(std::span<const std::uint8_t> bytes, std::int32_t prec,
                                           std::int32_t scale);
  friend Result<std::vector<std::uint8_t>> encodeDecimal(const VarnDecimal& value);

  static VarnDecimal withPrecision(std::int32_t prec, std::int32_t scale);
  // A plain decimal text read digit for digit, or nullopt when the text has another form.
  static std::optional<Result<VarnDecimal>> fromPlainText(std::string_view text);
  // toString without its sign or the padding to the scale.
  std::string magnitudeText() const;
  Status assign(Result<VarnDecimal> built);

  int sign_ = 0;
  std::int64_t weight_ = 0;
  std::int32_t prec_ = 0;
  std::int32_t scale_ = 0;
  std::string digits_;
  bool valid_ = false;
  // Read from the wire, where `scale_` is the column's: the text pads to it.
  bool padsToScale_ = false;
};

// The wire bytes. More digit pairs than the form holds are rounded half away from zero; an
// exponent outside its range fails with RUZE_DATA_TOO_LONG.
VARN_EXPORT Result<std::vector<std::uint8_t>> encodeDecimal(const VarnDecimal& value);
// The same bytes for sign x digits x 10^weight, straight from a run of decimal digits (leading and
// trailing zeros allowed): what encodeDecimal writes for that value, without building one.
VARN_EXPORT Result<std::vector<std::uint8_t>> encodeDecimalDigits(int sign, std::string digits,
                                                                  std::int64_t weight);
// A decimal from wire bytes, with the column's precision and scale. No byte or more than 21 fail
// with RUZE_FATAL_ERROR. The digits stay as sent.
VARN_EXPORT Result<VarnDecimal> decodeDecimal(std::span<const std::uint8_t> bytes,
                                              std::int32_t prec, std::int32_t scale);

template <typename T>
Status VarnDecimal::scan(const T& source) {
  if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
    *this = VarnDecimal();
    return okStatus();
  } else if constexpr (std::is_same_v<T, bool>) {
    return unsupportedScan();
  } else if constexpr (std::signed_integral<T>) {
    return assign(fromInt64(source));
  } else if constexpr (std::unsigned_integral<T>) {
    return assign(fromBigInt(mpz_class(static_cast<unsigned long>(source))));
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    return assign(fromFloat64(source));
  } else if constexpr (IsOptional<T>::value) {
    return source ? scan(*source) : scan(nullptr);
  } else if constexpr (std::is_same_v<T, VarnDecimal>) {
    *this = source;
    return okStatus();
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return assign(fromString(source));
  } else {
    return unsupportedScan();
  }
}

}  // namespace varn::types

namespace varn::sql {

template <>
struct Converter<types::VarnDecimal> {
  static Value toValue(const types::VarnDecimal& v) { return types::toArgument(v); }
};

// Big integers and floats bind as DECIMAL; one with more digits than a decimal holds fails the
// statement it is given to. An expression of them (-a, a * b) is evaluated first.
template <typename Expr>
struct Converter<__gmp_expr<mpz_t, Expr>> {
  static Value toValue(const __gmp_expr<mpz_t, Expr>& v) {
    auto decimal = types::VarnDecimal::fromBigInt(mpz_class(v));
    return decimal.ok() ? types::toArgument(*decimal)
                        : types::failedArgument(std::move(decimal).error());
  }
};
template <>
struct Converter<types::BigFloat> {
  static Value toValue(const types::BigFloat& v) {
    auto decimal = types::VarnDecimal::fromBigFloat(v);
    return decimal.ok() ? types::toArgument(*decimal)
                        : types::failedArgument(std::move(decimal).error());
  }
};

}  // namespace varn::sql
