// Values that cross between the access layer and a driver: query arguments and row columns.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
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

// One argument or column value. NULL is the empty alternative.
class VARN_EXPORT Value {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double,
                               std::string, Bytes, Time, std::shared_ptr<const DriverValue>>;

  Value() = default;
  // Exactly bool: a pointer or an integer must never turn into a boolean silently.
  template <typename T>
  requires std::same_as<T, bool> Value(T b)
      : v_(b) {}  // NOLINT: implicit so arguments read naturally
  template <std::signed_integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T i)
      : v_(static_cast<std::int64_t>(i)) {}  // NOLINT
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Value(T u) : v_(static_cast<std::uint64_t>(u)) {}  // NOLINT
  Value(double d) : v_(d) {}                                                          // NOLINT
  Value(std::string s) : v_(std::move(s)) {}                                          // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}                                   // NOLINT
  Value(const char* s) : v_(std::string(s)) {}                                        // NOLINT
  Value(Bytes b) : v_(std::move(b)) {}                                                // NOLINT
  Value(Time t) : v_(t) {}                                                            // NOLINT
  Value(std::shared_ptr<const DriverValue> d) : v_(std::move(d)) {}                   // NOLINT

  // Makes the value the text `s`. A value that holds a text already keeps its storage, so that a
  // row read into the values of the row before allocates nothing for texts that fit.
  void assignText(std::string_view s);

  bool isNull() const { return v_.index() == 0; }
  const Storage& storage() const { return v_; }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }

  // The kind's name for messages: "NULL", "bool", "int64", ..., or the driver type's name.
  std::string typeName() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  Storage v_;
};

}  // namespace varn::sql
