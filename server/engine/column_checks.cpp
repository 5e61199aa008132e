/*
 * Holds values to the declared types of their columns from inside SQLite's CHECK constraints.
 * installColumnChecks registers one SQL function per connection, together with a map of the
 * declarations it has met. For each value `fits` looks up the declared type, picks a test by its
 * cell kind, and either returns 1 or raises an error whose first byte is a mark. columnCheckError
 * later reads that mark to choose the server error, so both sides must agree on the marks and
 * nothing may be put before them.
 */
#include "server/engine/column_checks.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "driver/util/strings.h"
#include "server/engine/cell.h"
#include "server/engine/decimal_text.h"
#include "server/engine/server_errors.h"
#include "server/engine/type_map.h"

namespace varn::server {
namespace {

// SQLite hands a function's error text on unchanged: a leading mark tells this check's errors,
// and which kind, from any other.
constexpr char kTooLongMark = '\x01';
constexpr char kMisfitMark = '\x02';

// Blobs are described by length alone, and other values are cut at 40 bytes to keep the error
// short. Quotes set the text '12' apart from the number 12.
std::string shown(sqlite3_value* v) {
  constexpr std::size_t kShownBytes = 40;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  std::string s(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
  if (sqlite3_value_type(v) == SQLITE_BLOB) return fmt::format("of {} bytes", s.size());
  if (s.size() > kShownBytes) s = s.substr(0, kShownBytes) + "...";
  return sqlite3_value_type(v) == SQLITE_TEXT ? "'" + s + "'" : s;
}

bool fitsInteger(sqlite3_value* v, std::int32_t code) {
  if (sqlite3_value_type(v) != SQLITE_INTEGER) return false;
  const auto [lo, hi] = integerRange(code);
  const sqlite3_int64 n = sqlite3_value_int64(v);
  return n >= lo && n <= hi;
}

// Fixed notation writes large values out in full, so their digits can be counted: 1e20 gives 21
// digits, and -12.9 gives "-12". Infinities and NaN have no digits to count and are refused, with
// `text` untouched.
bool finiteIntegerPart(double d, std::string& text) {
  if (!std::isfinite(d)) return false;
  text = fmt::format("{:.0f}", std::trunc(d));
  return true;
}

bool fitsDecimal(sqlite3_value* v, const ColumnType& type) {
  std::string text;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      text = std::to_string(sqlite3_value_int64(v));
      break;
    case SQLITE_FLOAT:
      if (!finiteIntegerPart(sqlite3_value_double(v), text)) return false;
      break;
    case SQLITE_TEXT: {
      // As the column shows its texts: plain decimals as written, exponent forms as numbers.
      text = trim(reinterpret_cast<const char*>(sqlite3_value_text(v)));
      if (isDecimalText(text)) break;
      // This character set keeps out words and hexadecimal forms that strtod would accept, such as
      // "inf", "nan" and "0x1F".
      const bool exponentForm = text.find_first_not_of("0123456789+-.eE") == std::string::npos;
      char* end = nullptr;
      const double d = exponentForm && !text.empty() ? std::strtod(text.c_str(), &end) : 0;
      // `end` stays null when strtod was not called, so an empty or foreign text fails here. It
      // must be compared before finiteIntegerPart replaces `text`. "1e999" overflows to infinity
      // and is refused too.
      if (end != text.c_str() + text.size() || !finiteIntegerPart(d, text)) return false;
      break;
    }
    default:
      return false;
  }
  // A precision of zero or less sets no limit. Otherwise the scale's share is kept for the
  // fraction: precision 10 and scale 2 leave room for 8 integer digits.
  if (type.precision <= 0) return true;
  return integerDigits(text) <= static_cast<std::size_t>(type.precision - type.scale);
}

bool fitsDateTime(sqlite3_value* v) {
  if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return parseDateTime(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(v))))
      .has_value();
}

// The declared types a connection's checks have met, mapped once: SQLite drops a function's
// auxiliary data whenever a statement is reset, so it would map them again for every row.
class DeclaredTypes {
 public:
  // The returned reference survives later insertions but not the clear below, so use it before the
  // next call, as `fits` does.
  const ColumnType& of(std::string_view declared) {
    if (auto it = mapped_.find(declared); it != mapped_.end()) return it->second;
    // Declarations come from the schema, but schemas come and go: the map stays bounded.
    if (mapped_.size() >= kMaxDeclarations) mapped_.clear();
    return mapped_.emplace(std::string(declared), mapDeclaredType(declared)).first->second;
  }

 private:
  static constexpr std::size_t kMaxDeclarations = 1024;
  // Together with std::equal_to<>, this lets `find` take the view directly, without building a
  // std::string for every checked value.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, ColumnType, Hash, std::equal_to<>> mapped_;
};

void fits(sqlite3_context* ctx, int, sqlite3_value** args) {
  sqlite3_value* v = args[0];
  // NULL fits every type; refusing it is the work of a NOT NULL constraint.
  if (sqlite3_value_type(v) == SQLITE_NULL) return sqlite3_result_int(ctx, 1);
  const auto* column = reinterpret_cast<const char*>(sqlite3_value_text(args[1]));
  const auto* declared = reinterpret_cast<const char*>(sqlite3_value_text(args[2]));
  if (column == nullptr || declared == nullptr) return sqlite3_result_int(ctx, 1);
  const ColumnType& type = static_cast<DeclaredTypes*>(sqlite3_user_data(ctx))->of(declared);
  bool ok = true;
  switch (cellKindOf(type.code)) {
    case CellKind::Integer:
      ok = fitsInteger(v, type.code);
      break;
    case CellKind::Float:
      ok = sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT;
      break;
    case CellKind::Decimal:
      ok = fitsDecimal(v, type);
      break;
    case CellKind::DateTime:
      ok = fitsDateTime(v);
      break;
    case CellKind::Text:
    case CellKind::Binary: {
      // The limit counts bytes, not characters: a precision of 3 refuses "éé", which takes four
      // bytes in UTF-8. This branch reports for itself because its error carries a different mark
      // from the misfits below.
      const int bytes = sqlite3_value_bytes(v);
      if (bytes > type.precision) {
        std::string message = fmt::format("{}value too long for column {} {}: {} bytes",
                                          kTooLongMark, column, declared, bytes);
        return sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
      }
      break;
    }
  }
  if (!ok) {
    std::string message = fmt::format("{}value {} does not fit column {} {}", kMisfitMark, shown(v),
                                      column, declared);
    return sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
  }
  sqlite3_result_int(ctx, 1);
}

}  // namespace

// SQLite functions belong to one connection, and the CHECK constraints name this one, so every
// connection that writes to such tables needs this call first.
Status installColumnChecks(sqlite3* db) {
  // Innocuous: schemas name it in their CHECK constraints.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  // SQLite owns the map from here, and deletes it with the connection (or at once on failure).
  if (sqlite3_create_function_v2(
          db, std::string(kFitsFunction).c_str(), 3, kFlags, new DeclaredTypes(), fits, nullptr,
          nullptr, [](void* p) { delete static_cast<DeclaredTypes*>(p); }) != SQLITE_OK) {
    return serverError(kErrInternal, std::string("column checks: ") + sqlite3_errmsg(db));
  }
  return okStatus();
}

// Gives nothing for an unmarked message, which leaves other SQLite errors to the caller. The mark
// is cut off before the text goes into the error.
std::optional<Error> columnCheckError(std::string_view message) {
  if (message.empty()) return std::nullopt;
  if (message.front() == kTooLongMark) {
    return serverError(kErrValueTooLong, std::string(message.substr(1)));
  }
  if (message.front() == kMisfitMark) {
    return serverError(kErrConversion, std::string(message.substr(1)));
  }
  return std::nullopt;
}

}  // namespace varn::server
