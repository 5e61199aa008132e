#include "server/engine/stored_cells.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "driver/types/type_codes.h"
#include "driver/util/strings.h"
#include "server/engine/column_checks.h"
#include "server/engine/decimal_text.h"
#include "server/engine/host_guard.h"
#include "server/engine/server_errors.h"

namespace varn::server {
namespace {

// The text buffer a cell holds, taken out for the next text read into it: rows are read one
// after another into the same cells, and a date-time or decimal column's cell holds its text
// under its own kind.
std::string takeText(Cell& cell) {
  // The cell's string is moved from and must be overwritten next. A cell of another kind has no
  // text buffer to give and yields an empty string.
  if (auto* s = std::get_if<std::string>(&cell)) return std::move(*s);
  if (auto* t = std::get_if<DateTimeText>(&cell)) return std::move(t->text);
  if (auto* t = std::get_if<DecimalText>(&cell)) return std::move(t->text);
  return {};
}

// "UNIQUE constraint failed: T.C" names what failed after its colon.
std::string constraintDetail(const std::string& text) {
  const std::size_t colon = text.find(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

}  // namespace

Error sqliteError(sqlite3* db, int rc) {
  std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (auto refused = refusalError(rc, text)) return std::move(refused).value();
  if (auto misfit = columnCheckError(text)) return std::move(misfit).value();
  switch (rc) {
    case SQLITE_CONSTRAINT_NOTNULL:
      return serverError(kErrNotNull, "NOT NULL constraint violated: " + constraintDetail(text));
    case SQLITE_CONSTRAINT_CHECK:
      return serverError(kErrCheck, "CHECK constraint violated: " + constraintDetail(text));
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      return serverError(kErrForeignKey,
                         "FOREIGN KEY constraint violated: no parent row for the row written, or "
                         "child rows still refer to the row deleted");
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
      return serverError(kErrConstraint, "UNIQUE constraint violated: " + constraintDetail(text));
    default:
      break;
  }
  switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
      return serverError(kErrConstraint, text);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return serverError(kErrBusy, text);
    case SQLITE_READONLY:
      return serverError(
          kErrReadOnly,
          "the session only reads (a standby, or SP_SET_SESSION_READONLY(1)): " + text);
    case SQLITE_RANGE:
      return serverError(kErrParamCount, text);
    case SQLITE_ERROR:
      if (text.starts_with("no such table") || text.starts_with("no such function")) {
        return serverError(kErrNoObject, text);
      }
      if (text.find("syntax error") != std::string::npos || text.starts_with("incomplete input")) {
        return serverError(kErrSyntax, text);
      }
      return serverError(kErrSql, text);
    default:
      return serverError(kErrInternal, text);
  }
}

void readStoredCell(sqlite3_stmt* stmt, int i, Cell& cell) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      cell = static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
      return;
    case SQLITE_FLOAT:
      cell = sqlite3_column_double(stmt, i);
      return;
    case SQLITE_TEXT: {
      // The text is asked for before its length, since sqlite3_column_bytes counts the form the
      // value was last turned into. SQLite owns the bytes and may drop them at the next step,
      // hence the copy; the explicit length keeps NUL bytes inside.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
      std::string text = takeText(cell);
      text.assign(p != nullptr ? p : "", n);
      cell = std::move(text);
      return;
    }
    case SQLITE_BLOB: {
      // An empty blob comes as a null pointer with length 0, which gives empty Bytes.
      auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
      cell = Bytes(p, p + sqlite3_column_bytes(stmt, i));
      return;
    }
    default:
      cell = std::monostate{};
  }
}

// Knows just the stored kinds. A DecimalText or DateTimeText cell falls through to SQLITE_NULL, so
// ask before convertCell runs.
int storageClassOf(const Cell& c) {
  if (std::holds_alternative<std::int64_t>(c)) return SQLITE_INTEGER;
  if (std::holds_alternative<double>(c)) return SQLITE_FLOAT;
  if (std::holds_alternative<Bytes>(c)) return SQLITE_BLOB;
  if (std::holds_alternative<std::string>(c)) return SQLITE_TEXT;
  return SQLITE_NULL;
}

std::string numberText(double v) {
  return fmt::format("{}", v);
}

std::optional<double> parseDouble(const std::string& s) {
  // strtod on an empty text stops where it starts, which would pass the end test below as 0.
  if (s.empty()) return std::nullopt;
  // strtod sets errno on failure but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // Refuses both a value out of range, such as "1e999", and a text with a rest, such as "12x".
  if (errno != 0 || end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

std::size_t heldBytes(const Cell& c) {
  if (const auto* s = std::get_if<std::string>(&c)) return sizeof c + s->size();
  if (const auto* b = std::get_if<Bytes>(&c)) return sizeof c + b->size();
  return sizeof c;
}

namespace {

// `what` is put right after the word "value", so it is either the value itself or a phrase such as
// "of binary data".
Error conversionError(const ColumnInfo& column, std::string_view what) {
  return serverError(kErrConversion, fmt::format("value {} of column {} does not fit type {}", what,
                                                 column.name, column.type.typeName));
}

// GCC 12 at -O3 takes the reset of a cell's former alternative for a free of a pointer into the
// cell itself when a conversion replaces the cell in place; the cell owns only heap buffers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

// Each conversion replaces a stored value with the typed cell of its column, in place.

Status toInteger(Cell& cell, const ColumnInfo& column) {
  std::int64_t v = 0;
  if (auto* i = std::get_if<std::int64_t>(&cell)) {
    v = *i;
  } else if (auto* d = std::get_if<double>(&cell)) {
    // The bound lies just under 2^63 (about 9.223e18), beyond which the cast is undefined. NaN
    // fails the comparison with its own trunc, and infinity fails the bound.
    if (!(std::trunc(*d) == *d && std::fabs(*d) < 9.2e18)) {
      return conversionError(column, numberText(*d));
    }
    v = static_cast<std::int64_t>(*d);
  } else if (auto* s = std::get_if<std::string>(&cell)) {
    auto parsed = parseInt64(trim(*s));
    if (!parsed) return conversionError(column, fmt::format("\"{}\"", *s));
    v = *parsed;
  } else {
    return conversionError(column, "of binary data");
  }
  // The range 0 to 1 marks bits and booleans. For the rest the value must lie inside: 300 in a
  // TINYINT column is refused against 127, while the BIGINT range lets any int64 pass.
  auto [lo, hi] = integerRange(column.type.code);
  if (lo == 0 && hi == 1) {
    v = v != 0;  // bits and booleans keep SQLite's truth rule: any non-zero number is true
  } else if (v < lo || v > hi) {
    return conversionError(column, std::to_string(v));
  }
  cell = v;
  return okStatus();
}

// A stored double stays as it is. An integer beyond 2^53 is rounded to the nearest double:
// 9007199254740993 becomes 9007199254740992.
Status toFloat(Cell& cell, const ColumnInfo& column) {
  if (auto* i = std::get_if<std::int64_t>(&cell)) {
    cell = static_cast<double>(*i);
  } else if (auto* s = std::get_if<std::string>(&cell)) {
    auto d = parseDouble(std::string(trim(*s)));
    if (!d) return conversionError(column, fmt::format("\"{}\"", *s));
    cell = *d;
  } else if (std::holds_alternative<Bytes>(cell)) {
    return conversionError(column, "of binary data");
  }
  return okStatus();
}

// The shortest round-trip form of a finite double in plain notation: "1e-07" becomes
// "0.0000001" and "1.5e+20" becomes "150000000000000000000".
std::string plainDecimal(double v) {
  std::string shortest = numberText(v);
  auto e = shortest.find('e');
  if (e == std::string::npos) return shortest;
  int exponent = std::stoi(shortest.substr(e + 1));
  std::string sign = shortest[0] == '-' ? "-" : "";
  std::string digits;
  int pointAt = 0;  // digits before the point in the mantissa
  // Gathers the mantissa's digits without the point: "1.5e+20" gives digits "15" and pointAt 1, so
  // point is 21 and 19 zeros follow. "1e-07" gives "1" and point -6, so six zeros go between "0."
  // and the digit.
  for (std::size_t i = sign.size(); i < e; ++i) {
    if (shortest[i] == '.') {
      pointAt = static_cast<int>(digits.size());
    } else {
      digits += shortest[i];
    }
  }
  if (shortest.find('.') == std::string::npos) pointAt = static_cast<int>(digits.size());
  int point = pointAt + exponent;
  if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  if (point >= static_cast<int>(digits.size())) {
    return sign + digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  }
  return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." +
         digits.substr(static_cast<std::size_t>(point));
}

// A real of a column with a scale, as the integer of its scaled value when that reads back as the
// real: the text its shortest form would give, padded to the scale. Where the real's spacing is
// below a quarter of the scale's unit, only one such integer lies in the real's rounding interval,
// and so the shortest form, having no more fraction digits, is it. A fetch meets this once per row
// of such a column, at a fraction of the shortest form's cost; anything else takes that form.
std::optional<std::string> scaledDecimal(double v, int scale) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (scale < 0 || scale >= static_cast<int>(std::size(kPowers))) return std::nullopt;
  const double unit = kPowers[scale];
  const double scaled = v * unit;
  if (!(std::fabs(scaled) < 0x1p50)) return std::nullopt;
  const long long n = std::llround(scaled);
  if (static_cast<double>(n) / unit != v) return std::nullopt;
  char digits[24];
  const unsigned long long magnitude =
      n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  const auto end = std::to_chars(std::begin(digits), std::end(digits), magnitude).ptr;
  std::string_view written(digits, static_cast<std::size_t>(end - digits));
  const auto keep = static_cast<std::size_t>(scale);
  std::string out = n < 0 ? "-" : "";
  if (written.size() <= keep) {
    out.append("0.").append(keep - written.size(), '0').append(written);
    return out;
  }
  out.append(written.substr(0, written.size() - keep));
  if (keep > 0) out.append(".").append(written.substr(written.size() - keep));
  return out;
}

Status toDecimal(Cell& cell, const ColumnInfo& column) {
  std::string text;
  if (auto* i = std::get_if<std::int64_t>(&cell)) {
    text = std::to_string(*i);
  } else if (auto* d = std::get_if<double>(&cell)) {
    if (!std::isfinite(*d)) return conversionError(column, numberText(*d));
    if (column.type.precision > 0) {
      if (std::optional<std::string> scaled = scaledDecimal(*d, column.type.scale)) {
        cell = DecimalText{std::move(*scaled)};
        return okStatus();
      }
    }
    text = plainDecimal(*d);
  } else if (auto* s = std::get_if<std::string>(&cell)) {
    const std::string_view trimmed = trim(*s);
    if (isDecimalText(trimmed)) {
      // The common case keeps the stored text's buffer.
      text = trimmed.size() == s->size() ? std::move(*s) : std::string(trimmed);
    } else {
      // A decimal column keeps texts as written; one in exponent form is read as a number.
      const bool exponentForm = trimmed.find_first_not_of("0123456789+-.eE") == std::string::npos;
      auto d = exponentForm ? parseDouble(std::string(trimmed)) : std::nullopt;
      if (!d || !std::isfinite(*d)) return conversionError(column, fmt::format("\"{}\"", *s));
      text = plainDecimal(*d);
    }
  } else {
    return conversionError(column, "of binary data");
  }
  // A declared precision fixes the scale: DECIMAL(12,2) shows 1000.5 as 1000.50.
  if (column.type.precision > 0) text = decimalWithScale(text, column.type.scale);
  cell = DecimalText{std::move(text)};
  return okStatus();
}

void toText(Cell& cell) {
  if (auto* i = std::get_if<std::int64_t>(&cell)) {
    cell = std::to_string(*i);
  } else if (auto* d = std::get_if<double>(&cell)) {
    cell = numberText(*d);
  } else if (auto* b = std::get_if<Bytes>(&cell)) {
    // The new string is complete before it replaces the bytes it is copied from.
    cell = std::string(b->begin(), b->end());
  }
}

// Numbers go through their text form, so the integer 12 becomes the two bytes '1' and '2'. The
// cell must not be NULL, or std::get below would throw; convertCell sees to that.
void toBinary(Cell& cell) {
  if (std::holds_alternative<Bytes>(cell)) return;
  toText(cell);
  const auto& s = std::get<std::string>(cell);
  cell = Bytes(s.begin(), s.end());
}

// The parse is just a test: the text is kept as stored, and numbers and bytes are refused.
Status toDateTime(Cell& cell, const ColumnInfo& column) {
  auto* s = std::get_if<std::string>(&cell);
  if (s == nullptr) return conversionError(column, "that is not a date-time text");
  if (!parseDateTime(*s)) return conversionError(column, fmt::format("\"{}\"", *s));
  cell = DateTimeText{std::move(*s)};
  return okStatus();
}

#pragma GCC diagnostic pop

}  // namespace

// NULL fits any type and is left alone; `nullable` is not looked at. The cell must be as
// readStoredCell left it: toDecimal, for one, would refuse a cell that already holds DecimalText.
Status convertCell(Cell& cell, const ColumnInfo& column) {
  if (isNull(cell)) return okStatus();
  switch (cellKindOf(column.type.code)) {
    case CellKind::Integer:
      return toInteger(cell, column);
    case CellKind::Float:
      return toFloat(cell, column);
    case CellKind::Decimal:
      return toDecimal(cell, column);
    case CellKind::Binary:
      toBinary(cell);
      return okStatus();
    case CellKind::DateTime:
      return toDateTime(cell, column);
    case CellKind::Text:
      toText(cell);
      return okStatus();
  }
  return okStatus();
}

}  // namespace varn::server
