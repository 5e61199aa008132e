/*
 * Owns one MPFR number through construction, copy, move and destruction; copies take the source's
 * precision, so they are exact.
 */
#include "varn/big_float.h"

namespace varn::types {

BigFloat::BigFloat(mpfr_prec_t precision) {
  mpfr_init2(value_, precision);
  // mpfr_init2 leaves NaN; the positive sign makes this +0.
  mpfr_set_zero(value_, 1);
}

BigFloat::BigFloat(double value) {
  mpfr_init2(value_, 53);
  mpfr_set_d(value_, value, MPFR_RNDN);  // exact: a double has 53 bits
}

BigFloat::~BigFloat() {
  mpfr_clear(value_);
}

BigFloat::BigFloat(const BigFloat& other) {
  mpfr_init2(value_, other.precision());
  mpfr_set(value_, other.value_, MPFR_RNDN);
}

BigFloat& BigFloat::operator=(const BigFloat& other) {
  // mpfr_set_prec discards the value, so self-assignment would lose the number.
  if (this != &other) {
    mpfr_set_prec(value_, other.precision());
    mpfr_set(value_, other.value_, MPFR_RNDN);
  }
  return *this;
}

// A moved-from float stays a valid zero of the smallest precision.
BigFloat::BigFloat(BigFloat&& other) noexcept {
  mpfr_init2(value_, MPFR_PREC_MIN);
  mpfr_set_zero(value_, 1);
  mpfr_swap(value_, other.value_);
}

BigFloat& BigFloat::operator=(BigFloat&& other) noexcept {
  // The old value leaves with other, whose destructor clears it.
  mpfr_swap(value_, other.value_);
  return *this;
}

}  // namespace varn::types
