// Errors are values: every fallible operation returns a Result<T>, holding either a T or an Error.
//
// Nothing here throws. Check ok() first: value() (and * and ->) of a Result that holds an error,
// or error() of one that holds a value, is a programming error that ends the process at once
// with the error's message on standard error, in every build.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "varn/error.h"
#include "varn/export.h"

namespace varn {

namespace detail {
// Writes what was asked of which Result, and the error it holds if any, then aborts.
[[noreturn]] VARN_EXPORT void resultMisused(const char* asked, const Error* held);
}  // namespace detail

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return *checkedValue(); }
  const T& value() const& { return *checkedValue(); }
  T&& value() && { return std::move(*checkedValue()); }
  T* operator->() { return checkedValue(); }
  const T* operator->() const { return checkedValue(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const Error& error() const& { return *checkedError(); }
  Error&& error() && { return std::move(*checkedError()); }

  template <typename U>
  T valueOr(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  T* checkedValue() const {
    if (!ok()) detail::resultMisused("value()", std::get_if<1>(&v_));
    return const_cast<T*>(std::get_if<0>(&v_));
  }
  Error* checkedError() const {
    if (ok()) detail::resultMisused("error()", nullptr);
    return const_cast<Error*>(std::get_if<1>(&v_));
  }

  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& {
    if (!failed_) detail::resultMisused("error()", nullptr);
    return error_;
  }
  Error&& error() && {
    if (!failed_) detail::resultMisused("error()", nullptr);
    return std::move(error_);
  }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status okStatus() {
  return {};
}

}  // namespace varn

#define VARN_CONCAT_INNER(a, b) a##b
#define VARN_CONCAT(a, b) VARN_CONCAT_INNER(a, b)

// Returns the error of a failed Status or Result from the enclosing function.
#define VARN_TRY(expr)                                          \
  do {                                                          \
    if (auto varn_try_result = (expr); !varn_try_result.ok()) { \
      return std::move(varn_try_result).error();                \
    }                                                           \
  } while (0)

// Declares `lhs` from the value of a Result, or returns its error from the enclosing function.
#define VARN_ASSIGN_OR_RETURN(lhs, expr) \
  VARN_ASSIGN_OR_RETURN_IMPL(VARN_CONCAT(varn_result_, __LINE__), lhs, expr)
#define VARN_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                               \
  if (!tmp.ok()) return std::move(tmp).error();    \
  lhs = std::move(tmp).value()
