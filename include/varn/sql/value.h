// Values that cross between the access layer and a driver: query arguments and row columns.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "varn/export.h"
#include "varn/result.h"

namespace varn::sql {

using Bytes = std::vector<std::uint8_t>;

// An instant with the UTC offset it was written in. Seconds rather than nanoseconds since the
// epoch, so that the whole calendar range a server can store (years -4712 to 9999) fits.
struct VARN_EXPORT Time {
  std::int64_t unixSeconds = 0;  // seconds since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;        // 0 to 999,999,999
  std::int32_t offsetMinutes = 0;

  // The wall-clock reading at the value's own offset.
  struct Civil {
    int year;
    unsigned month, day, hour, minute, second;
    std::int32_t nanos;
  };

  // Builds a time from a wall-clock reading at `offsetMinutes`; fields out of range roll over.
  static Time fromCivil(const Civil& civil, std::int32_t offsetMinutes = 0);
  static Time now();

  Civil civil() const;
  // "2006-01-02T15:04:05.999999999Z07:00" with trailing fraction zeros dropped, "Z" for UTC.
  std::string rfc3339() const;
  // "2006-01-02 15:04:05" at the value's own offset.
  std::string dateTimeText() const;

  friend bool operator==(const Time&, const Time&) = default;
};

// A driver's own value type (decimal, interval, large object, ...). The access layer only needs
// its text to scan it; drivers that want more let callers scan into sql::Value and inspect it.
class VARN_EXPORT DriverValue {
 public:
  virtual ~DriverValue() = default;
  virtual std::string typeName() const = 0;
  virtual std::string text() const = 0;
  // The whole value for a string or bytes target. A value a driver reads from its server on
  // demand (a large object) reads it here, and may fail.
  virtual Result<std::string> load() const { return text(); }
  virtual Result<Bytes> loadBytes() const {
    const std::string whole = text();
    return Bytes(whole.begin(), whole.end());
  }
};

class Value;

// The extension point for an application's own argument types: a specialisation with
//
//   static Value toValue(const T& v);
//
// makes T an argument (and an input of sql::inOut). It may return any Value, a driver value
// included; the driver's own types (decimals, timestamps, intervals, large objects, composites,
// big integers and floats) come with theirs in their headers.
template <typename T>
struct Converter;

template <typename T>
concept HasConverter = requires(const T& v) {
  { Converter<T>::toValue(v) } -> std::same_as<Value>;
};

namespace value_detail {

template <typename T>
inline constexpr bool kAlwaysFalse = false;

template <typename T>
concept Character = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t>;

// Kinds the access layer holds itself; every other type goes through Converter.
template <typename T>
concept Native = std::is_arithmetic_v<T> || std::is_null_pointer_v<T> ||
    std::is_convertible_v<const T&, std::string_view> || std::same_as<T, Bytes> ||
    std::same_as<T, Time> || std::is_convertible_v<const T&, std::shared_ptr<const DriverValue>>;

}  // namespace value_detail

// One argument or column value. NULL is the empty alternative.
class VARN_EXPORT Value {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double,
                               std::string, Bytes, Time, std::shared_ptr<const DriverValue>>;

  // The width an argument was given in: numbers are held widened, but bind as the server type of
  // their own width (a std::int16_t as SMALLINT, a float as REAL).
  enum class Width : std::uint8_t {
    kNatural,
    kInt8,
    kInt16,
    kInt32,
    kUInt8,
    kUInt16,
    kUInt32,
    kFloat32
  };

  Value() = default;
  // Exactly bool: a pointer or an integer must never turn into a boolean silently.
  template <typename T>
  requires std::same_as<T, bool> Value(T b)
      : v_(b) {}  // NOLINT: implicit so arguments read naturally
  template <std::signed_integral T>
  requires(!value_detail::Character<T>) Value(T i)  // NOLINT
      : v_(static_cast<std::int64_t>(i)),
        width_(sizeof(T) == 1   ? Width::kInt8
               : sizeof(T) == 2 ? Width::kInt16
               : sizeof(T) == 4 ? Width::kInt32
                                : Width::kNatural) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool> && !value_detail::Character<T>) Value(T u)  // NOLINT
      : v_(static_cast<std::uint64_t>(u)),
        width_(sizeof(T) == 1   ? Width::kUInt8
               : sizeof(T) == 2 ? Width::kUInt16
               : sizeof(T) == 4 ? Width::kUInt32
                                : Width::kNatural) {}
  template <typename T>
  requires std::same_as<T, float> Value(T f)  // NOLINT
      : v_(static_cast<double>(f)), width_(Width::kFloat32) {}
  Value(double d) : v_(d) {}                                         // NOLINT
  Value(std::string s) : v_(std::move(s)) {}                         // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}                  // NOLINT
  Value(const char* s) : v_(std::string(s)) {}                       // NOLINT
  Value(Bytes b) : v_(std::move(b)) {}                               // NOLINT
  Value(Time t) : v_(t) {}                                           // NOLINT
  Value(std::shared_ptr<const DriverValue> d) : v_(std::move(d)) {}  // NOLINT

  // Refused at compile time: a null pointer has no type to bind, and a char is a number to the
  // language but a letter to the reader.
  template <typename T>
  requires std::is_null_pointer_v<T> Value(T) {  // NOLINT
    static_assert(value_detail::kAlwaysFalse<T>,
                  "nullptr is not an argument: pass std::nullopt (or an empty std::optional) for "
                  "NULL");
  }
  template <value_detail::Character T>
  Value(T) {  // NOLINT
    static_assert(value_detail::kAlwaysFalse<T>,
                  "a character is not an argument: pass a std::string (\"a\") for text, or cast "
                  "to an integer type (std::int8_t) for a number");
  }

  // Every other type through its Converter.
  template <typename T>
  requires(!std::same_as<T, Value> && !value_detail::Native<T>) Value(const T& v)  // NOLINT
      : Value(fromConverter(v)) {}

  // Makes the value the text `s`. A value that holds a text already keeps its storage, so that a
  // row read into the values of the row before allocates nothing for texts that fit.
  void assignText(std::string_view s);

  bool isNull() const { return v_.index() == 0; }
  const Storage& storage() const { return v_; }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }
  Width width() const { return width_; }

  // The kind's name for messages: "NULL", "bool", "int64", ..., or the driver type's name.
  std::string typeName() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  template <typename T>
  static Value fromConverter(const T& v) {
    static_assert(HasConverter<T>,
                  "this type is not an argument: specialise varn::sql::Converter<T> with "
                  "`static varn::sql::Value toValue(const T&)`, or include the header of the "
                  "driver type that defines it");
    return Converter<T>::toValue(v);
  }

  Storage v_;
  Width width_ = Width::kNatural;
};

// NULL.
template <>
struct Converter<std::nullopt_t> {
  static Value toValue(std::nullopt_t) { return Value(); }
};

// NULL when empty, else the value.
template <typename T>
struct Converter<std::optional<T>> {
  static Value toValue(const std::optional<T>& v) { return v ? Value(*v) : Value(); }
};

// Bytes, as a byte string.
template <std::size_t N>
struct Converter<std::span<const std::byte, N>> {
  static Value toValue(std::span<const std::byte, N> v) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(v.data());
    return Value(Bytes(data, data + v.size()));
  }
};
template <std::size_t N>
struct Converter<std::span<std::byte, N>> {
  static Value toValue(std::span<std::byte, N> v) {
    return Converter<std::span<const std::byte>>::toValue(v);
  }
};
template <>
struct Converter<std::vector<std::byte>> {
  static Value toValue(const std::vector<std::byte>& v) {
    return Converter<std::span<const std::byte>>::toValue(v);
  }
};

// An instant of the system clock, at UTC.
template <typename Duration>
struct Converter<std::chrono::time_point<std::chrono::system_clock, Duration>> {
  static Value toValue(const std::chrono::time_point<std::chrono::system_clock, Duration>& t) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - seconds);
    return Value(
        Time{seconds.time_since_epoch().count(), static_cast<std::int32_t>(nanos.count()), 0});
  }
};

}  // namespace varn::sql
