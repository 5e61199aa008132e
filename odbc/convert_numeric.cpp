// Values as numbers (the integer types, SQL_C_BIT, floats, SQL_NUMERIC_STRUCT) and numeric
// parameters.
#include <cmath>
#include <cstring>
#include <limits>

#include "odbc/convert.h"
#include "varn/sql/scan_target.h"

namespace varn::odbc::family {

namespace {

// Moves single numbers between sql::Value and the C buffers an application binds. deliverNumber
// goes by target type: floats through assignFloating, SQL_NUMERIC_STRUCT through the decimal text
// of textOf and toNumericStruct, and the rest through an IntRange that holds both the limits and
// the store width. Integers are first tried exactly and only then through a double, so large
// 64-bit values keep all their digits. numberParameter goes the other way, with numericText
// turning the structure back into text. Application memory is read and written by memcpy, so it
// need not be aligned.
struct IntRange {
  std::int64_t min;
  std::uint64_t max;
  std::size_t size;
  bool isSigned;
};

// A type without a case of its own gets the signed 64-bit range and an eight-byte store, so
// callers must have dealt with floats and SQL_C_NUMERIC before they ask.
IntRange rangeOf(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_BIT:
      return {0, 1, 1, false};
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
      return {INT8_MIN, INT8_MAX, 1, true};
    case SQL_C_UTINYINT:
      return {0, UINT8_MAX, 1, false};
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
      return {INT16_MIN, INT16_MAX, 2, true};
    case SQL_C_USHORT:
      return {0, UINT16_MAX, 2, false};
    case SQL_C_SLONG:
    case SQL_C_LONG:
      return {INT32_MIN, INT32_MAX, 4, true};
    case SQL_C_ULONG:
      return {0, UINT32_MAX, 4, false};
    case SQL_C_UBIGINT:
      return {0, UINT64_MAX, 8, false};
    default:
      return {INT64_MIN, INT64_MAX, 8, true};
  }
}

// The type of v decides how many bytes are written, so callers cast to the exact width of the
// target first.
template <typename T>
void store(void* buffer, T v) {
  std::memcpy(buffer, &v, sizeof v);
}

// The value comes in s, or in u when useU is set, which matters only for unsigned targets above
// INT64_MAX. Nothing is checked here: the caller must have held the value to r, or the casts would
// drop high bits.
void storeInteger(void* buffer, const IntRange& r, std::int64_t s, std::uint64_t u, bool useU) {
  switch (r.size) {
    case 1:
      r.isSigned
          ? store(buffer, static_cast<std::int8_t>(s))
          : store(buffer, static_cast<std::uint8_t>(useU ? u : static_cast<std::uint64_t>(s)));
      break;
    case 2:
      r.isSigned
          ? store(buffer, static_cast<std::int16_t>(s))
          : store(buffer, static_cast<std::uint16_t>(useU ? u : static_cast<std::uint64_t>(s)));
      break;
    case 4:
      r.isSigned
          ? store(buffer, static_cast<std::int32_t>(s))
          : store(buffer, static_cast<std::uint32_t>(useU ? u : static_cast<std::uint64_t>(s)));
      break;
    default:
      r.isSigned ? store(buffer, s) : store(buffer, useU ? u : static_cast<std::uint64_t>(s));
  }
}

SQLRETURN outOfRange(Diagnostics& diag) {
  return diag.error("22003", "Numeric value out of range");
}

// Exact digits of a decimal text into the structure at `scale`; false when it does not fit in
// 128 bits or is not a number.
bool toNumericStruct(const std::string& text, SQLSCHAR scale, SQL_NUMERIC_STRUCT& n,
                     bool& truncated) {
  std::memset(&n, 0, sizeof n);
  std::size_t i = 0;
  n.sign = 1;
  // In this structure sign 1 is plus and 0 is minus, and val holds the magnitude alone.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) n.sign = text[i++] == '-' ? 0 : 1;
  std::string digits;
  // -1 means no point seen yet; from then on this counts the fraction digits kept. A second point
  // no longer matches the first branch and is refused as a non-digit, as is an exponent.
  int fraction = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && fraction < 0) {
      fraction = 0;
    } else if (c >= '0' && c <= '9') {
      if (fraction >= 0) {
        // Digits past the scale are dropped, and only a nonzero one counts as a loss. At scale 2,
        // "-12.345" keeps 1234 and sets truncated, while "1.500" at scale 1 is exact.
        if (fraction >= scale) {
          truncated = truncated || c != '0';
          continue;
        }
        ++fraction;
      }
      digits.push_back(c);
    } else {
      return false;
    }
  }
  // Pads so that the integer is always value times ten to the scale: "12" at scale 2 becomes 1200.
  for (int k = std::max(fraction, 0); k < scale; ++k) digits.push_back('0');
  // Decimal digits into a 128-bit little-endian integer, by repeated multiply-add.
  for (char c : digits) {
    unsigned carry = static_cast<unsigned>(c - '0');
    for (unsigned char& byte : n.val) {
      const unsigned v = byte * 10u + carry;
      byte = static_cast<unsigned char>(v & 0xFF);
      carry = v >> 8;
    }
    // A carry left after the top byte means the number needs more than 128 bits.
    if (carry) return false;
  }
  n.precision =
      static_cast<SQLCHAR>(std::min<std::size_t>(std::max<std::size_t>(digits.size(), 1), 38));
  n.scale = scale;
  return true;
}

// The structure's exact decimal text.
std::string numericText(const SQL_NUMERIC_STRUCT& n) {
  // Works on a copy, as the repeated division below uses the value up.
  unsigned char val[SQL_MAX_NUMERIC_LEN];
  std::memcpy(val, n.val, sizeof val);
  std::string digits;
  bool zero = false;
  // Each pass divides the whole integer by ten from its top byte down, and the remainder is the
  // next digit from the right: 1234 gives 4, then 3, 2 and 1. The test comes after the pass, so
  // zero still yields "0".
  while (!zero) {
    unsigned rem = 0;
    zero = true;
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) {
      const unsigned v = (rem << 8) | val[i];
      val[i] = static_cast<unsigned char>(v / 10);
      rem = v % 10;
      zero = zero && val[i] == 0;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rem));
  }
  const int scale = n.scale;
  // Leading zeros leave at least one digit before the point: 5 at scale 2 becomes "005" and then
  // "0.05". A negative scale appends zeros instead.
  if (scale > 0) {
    while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), '0');
    digits.insert(digits.end() - scale, '.');
  } else if (scale < 0) {
    digits.append(static_cast<std::size_t>(-scale), '0');
  }
  // A zero never gets a minus sign, whatever the structure's sign says.
  if (n.sign == 0 && digits.find_first_not_of("0.") != std::string::npos) digits.insert(0, "-");
  return digits;
}

}  // namespace

SQLRETURN deliverNumber(const sql::Value& v, const ColumnInfo& column, const Target& t,
                        Diagnostics& diag) {
  // The length is set before any conversion, so it is filled in even when there is no buffer or
  // the conversion fails.
  if (t.length) *t.length = static_cast<SQLLEN>(elementSize(t.cType, 0));
  if (t.indicator && t.indicator != t.length) *t.indicator = elementSize(t.cType, 0);
  if (!t.buffer) return SQL_SUCCESS;
  if (t.cType == SQL_C_DOUBLE || t.cType == SQL_C_FLOAT) {
    double d = 0;
    // Only overflow is renamed to 22003; other failures keep the error that assignFloating gave.
    if (Status st = sql::scan_detail::assignFloating(v, d, t.cType == SQL_C_FLOAT); !st.ok()) {
      return st.error().code() == errors::RUZE_DATA_OVERFLOW.code() ? outOfRange(diag)
                                                                    : diag.error(st.error());
    }
    t.cType == SQL_C_FLOAT ? store(t.buffer, static_cast<float>(d)) : store(t.buffer, d);
    return SQL_SUCCESS;
  }
  if (t.cType == SQL_C_NUMERIC) {
    std::string text;
    if (SQLRETURN rc = textOf(v, column, text, diag); rc != SQL_SUCCESS) return rc;
    SQL_NUMERIC_STRUCT n;
    bool truncated = false;
    // The column's digits set the scale. The structure is built locally and copied once complete,
    // so a number that does not fit leaves the buffer untouched.
    if (!toNumericStruct(text, static_cast<SQLSCHAR>(column.digits), n, truncated)) {
      return outOfRange(diag);
    }
    std::memcpy(t.buffer, &n, sizeof n);
    if (truncated) diag.warn("01S07", "Fractional truncation");
    return diag.success();
  }
  const IntRange r = rangeOf(t.cType);
  // Every target but the unsigned 64-bit one has limits that fit a signed 64-bit integer, so one
  // signed check serves them all.
  if (r.isSigned || r.max != UINT64_MAX) {
    if (auto exact = sql::scan_detail::signedIn(
            v, r.min, static_cast<std::int64_t>(std::min<std::uint64_t>(r.max, INT64_MAX)),
            "integer");
        exact.ok()) {
      storeInteger(t.buffer, r, *exact, 0, false);
      return SQL_SUCCESS;
    }
  } else if (auto exact = sql::scan_detail::unsignedIn(v, r.max, "uint64"); exact.ok()) {
    storeInteger(t.buffer, r, 0, *exact, true);
    return SQL_SUCCESS;
  }
  // Not an exact integer in range: a number with a fraction is cut toward zero (01S07), one
  // beyond the type's range is 22003, anything else is not a number (22018).
  double d = 0;
  if (Status st = sql::scan_detail::assignFloating(v, d, false); !st.ok()) {
    return diag.error("22018", "Invalid character value for cast specification");
  }
  const double whole = std::trunc(d);
  // The range is tested after the cut, so -0.5 into an unsigned type becomes zero with a warning,
  // not an error, while 40000.5 into a 16-bit signed target is 22003.
  if (!std::isfinite(d) || whole < static_cast<double>(r.min) ||
      whole > static_cast<double>(r.max)) {
    return outOfRange(diag);
  }
  // A bit does not take a cut fraction: 0.5 is out of range here, where an integer target would
  // store 0 with 01S07.
  if (t.cType == SQL_C_BIT && d != whole) return outOfRange(diag);
  storeInteger(t.buffer, r, static_cast<std::int64_t>(whole), static_cast<std::uint64_t>(whole),
               !r.isSigned);
  if (d != whole) diag.warn("01S07", "Fractional truncation");
  return diag.success();
}

// Returns false, with out unchanged, when the C type is not a number. data must point to a whole
// value of that type, since it is read without a null check.
bool numberParameter(const ParamBinding& p, const void* data, sql::Value& out) {
  // The argument only names the type to read; its value is ignored.
  const auto read = [data]<typename T>(T) {
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
  };
  switch (p.cType) {
    case SQL_C_BIT:
      out = sql::Value(read(std::uint8_t{}) != 0);
      return true;
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
      out = sql::Value(read(std::int8_t{}));
      return true;
    case SQL_C_UTINYINT:
      out = sql::Value(read(std::uint8_t{}));
      return true;
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
      out = sql::Value(read(std::int16_t{}));
      return true;
    case SQL_C_USHORT:
      out = sql::Value(read(std::uint16_t{}));
      return true;
    case SQL_C_SLONG:
    case SQL_C_LONG:
      out = sql::Value(read(std::int32_t{}));
      return true;
    case SQL_C_ULONG:
      out = sql::Value(read(std::uint32_t{}));
      return true;
    case SQL_C_SBIGINT:
      out = sql::Value(read(std::int64_t{}));
      return true;
    case SQL_C_UBIGINT:
      out = sql::Value(read(std::uint64_t{}));
      return true;
    case SQL_C_FLOAT:
      out = sql::Value(read(float{}));
      return true;
    case SQL_C_DOUBLE:
      out = sql::Value(read(double{}));
      return true;
    case SQL_C_NUMERIC:
      // Passed on as text so that up to 128 bits of digits survive, which a double could not hold.
      // The scale is the one inside the structure.
      out = sql::Value(numericText(read(SQL_NUMERIC_STRUCT{})));
      return true;
    default:
      return false;
  }
}

}  // namespace varn::odbc::family
