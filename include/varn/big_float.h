// An owning handle on one MPFR binary float: arbitrary-precision floats as the decimal value type
// takes and gives them.
#pragma once

#include <mpfr.h>

#include <string_view>

namespace varn::types {

class BigFloat {
 public:
  // Zero with a mantissa of `precision` bits.
  explicit BigFloat(mpfr_prec_t precision);
  // `value` exactly, with a 53-bit mantissa.
  explicit BigFloat(double value);
  ~BigFloat();
  BigFloat(const BigFloat& other);
  BigFloat& operator=(const BigFloat& other);
  BigFloat(BigFloat&& other) noexcept;
  BigFloat& operator=(BigFloat&& other) noexcept;

  mpfr_ptr get() { return value_; }
  mpfr_srcptr get() const { return value_; }
  mpfr_prec_t precision() const { return mpfr_get_prec(value_); }
  // Nearest 64-bit float, ties to even.
  double toDouble() const { return mpfr_get_d(value_, MPFR_RNDN); }

 private:
  mpfr_t value_;
};

}  // namespace varn::types
