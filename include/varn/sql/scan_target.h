// Where Rows::scan (and Row::scan) puts a column: one ScanTarget per column, made implicitly from
// a pointer to the caller's variable.
//
//   - std::string, bool, every integer type, float, double, Time and Bytes, plain or in a
//     std::optional: NULL empties an optional and fails for a plain variable. Text, bytes,
//     integers, booleans and floats become strings; integers, floats and their decimal texts
//     become numbers, failing when the value is not a whole number for an integer or does not fit
//     the variable's type; 0, 1 and "true"/"false" texts become booleans; only a time becomes a
//     time. Anything else fails with kind UnsupportedScan, leaving the variable as it was.
//   - Value: the value as the driver gave it.
//   - Rows (only through Rows::scan and Row::scan): a CURSOR column's result set. It reads
//     through the outer rows' connection and ends when they move to their next row or close.
//   - Any type with a member `Status scan(const sql::Value&)`, which is handed the value itself,
//     NULL included: sql::Scanner, and the driver's VarnDecimal, VarnTimestamp, VarnIntervalYM,
//     VarnIntervalDT, VarnBlob and VarnClob.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "varn/export.h"
#include "varn/result.h"
#include "varn/sql/value.h"

namespace varn::sql {

class Rows;

namespace scan_detail {

template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                  !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

template <typename T>
concept Plain = Integer<T> || std::same_as<T, float> || std::same_as<T, double> ||
    std::same_as<T, std::string> || std::same_as<T, bool> || std::same_as<T, Time> ||
    std::same_as<T, Bytes>;

template <typename T>
concept ValueScanner = !Plain<T> && !std::same_as<T, Value> && requires(T & t, const Value& v) {
  { t.scan(v) } -> std::same_as<Status>;
};

// The conversions every plain target comes down to, for a value that is not NULL. Each leaves
// `dest` as it was when it fails.
VARN_EXPORT Status assignText(const Value& src, std::string& dest);
VARN_EXPORT Status assignBool(const Value& src, bool& dest);
VARN_EXPORT Status assignTime(const Value& src, Time& dest);
VARN_EXPORT Status assignBytes(const Value& src, Bytes& dest);
// `single`: the value must fit a float.
VARN_EXPORT Status assignFloating(const Value& src, double& dest, bool single);
VARN_EXPORT Result<std::int64_t> signedIn(const Value& src, std::int64_t min, std::int64_t max,
                                          std::string_view name);
VARN_EXPORT Result<std::uint64_t> unsignedIn(const Value& src, std::uint64_t max,
                                             std::string_view name);
// NULL, or a driver value holding nothing.
VARN_EXPORT bool isNull(const Value& src);
VARN_EXPORT Error nullInto(std::string_view name);
// A Rows target outside Rows::scan, which alone knows the connection the cursor reads through.
VARN_EXPORT Status rowsOutsideScan(const Value& src, void* dest);

template <Plain T>
constexpr std::string_view nameOf() {
  if constexpr (std::same_as<T, std::string>) return "string";
  if constexpr (std::same_as<T, bool>) return "bool";
  if constexpr (std::same_as<T, Time>) return "time";
  if constexpr (std::same_as<T, Bytes>) return "bytes";
  if constexpr (std::same_as<T, float>) return "float32";
  if constexpr (std::same_as<T, double>) return "float64";
  if constexpr (Integer<T>) {
    constexpr std::string_view kSigned[] = {"int8", "int16", "int32", "int64"};
    constexpr std::string_view kUnsigned[] = {"uint8", "uint16", "uint32", "uint64"};
    constexpr int index = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
    return std::is_signed_v<T> ? kSigned[index] : kUnsigned[index];
  }
}

template <Plain T>
Status assignPlain(const Value& src, T& dest) {
  if constexpr (std::same_as<T, std::string>) {
    return assignText(src, dest);
  } else if constexpr (std::same_as<T, bool>) {
    return assignBool(src, dest);
  } else if constexpr (std::same_as<T, Time>) {
    return assignTime(src, dest);
  } else if constexpr (std::same_as<T, Bytes>) {
    return assignBytes(src, dest);
  } else if constexpr (std::same_as<T, double>) {
    return assignFloating(src, dest, false);
  } else if constexpr (std::same_as<T, float>) {
    double wide = 0;
    VARN_TRY(assignFloating(src, wide, true));
    dest = static_cast<float>(wide);
    return okStatus();
  } else if constexpr (std::is_signed_v<T>) {
    VARN_ASSIGN_OR_RETURN(std::int64_t i, signedIn(src, std::numeric_limits<T>::min(),
                                                   std::numeric_limits<T>::max(), nameOf<T>()));
    dest = static_cast<T>(i);
    return okStatus();
  } else {
    VARN_ASSIGN_OR_RETURN(std::uint64_t u,
                          unsignedIn(src, std::numeric_limits<T>::max(), nameOf<T>()));
    dest = static_cast<T>(u);
    return okStatus();
  }
}

}  // namespace scan_detail

class VARN_EXPORT ScanTarget {
 public:
  template <scan_detail::Plain T>
  ScanTarget(T* dest)  // NOLINT: implicit, so that scan(a, b) reads naturally
      : dest_(dest), assign_([](const Value& src, void* to) -> Status {
          if (scan_detail::isNull(src)) return scan_detail::nullInto(scan_detail::nameOf<T>());
          return scan_detail::assignPlain(src, *static_cast<T*>(to));
        }) {}

  template <scan_detail::Plain T>
  ScanTarget(std::optional<T>* dest)  // NOLINT
      : dest_(dest), assign_([](const Value& src, void* to) -> Status {
          auto& optional = *static_cast<std::optional<T>*>(to);
          if (scan_detail::isNull(src)) {
            optional.reset();
            return okStatus();
          }
          // Into the value already there, so that a string keeps its capacity row after row.
          if (optional) return scan_detail::assignPlain(src, *optional);
          T fresh{};
          VARN_TRY(scan_detail::assignPlain(src, fresh));
          optional = std::move(fresh);
          return okStatus();
        }) {}

  ScanTarget(Value* dest)  // NOLINT
      : dest_(dest), assign_([](const Value& src, void* to) -> Status {
          *static_cast<Value*>(to) = src;
          return okStatus();
        }) {}

  template <scan_detail::ValueScanner T>
  ScanTarget(T* dest)  // NOLINT
      : dest_(dest), assign_([](const Value& src, void* to) -> Status {
          return static_cast<T*>(to)->scan(src);
        }) {}

  // A CURSOR column: its result set, read through the connection of the rows it came from. A
  // NULL cursor leaves rows for which isNull() is true.
  ScanTarget(Rows* dest)  // NOLINT
      : dest_(dest), assign_(&scan_detail::rowsOutsideScan), rows_(dest) {}

  Status assign(const Value& src) const { return assign_(src, dest_); }
  Rows* rowsDest() const { return rows_; }

 private:
  void* dest_;
  Status (*assign_)(const Value&, void*);
  Rows* rows_ = nullptr;
};

// Converts one column value into `dest`, as Rows::scan does.
inline Status convertAssign(const Value& src, ScanTarget dest) {
  return dest.assign(src);
}

}  // namespace varn::sql
