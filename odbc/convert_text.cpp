// Values as text (SQL_C_CHAR in UTF-8, SQL_C_WCHAR in UTF-16) and text parameters.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "odbc/convert.h"
#include "odbc/text.h"
#include "varn/sql/scan_target.h"

namespace varn::odbc::family {

namespace {

// Gives values their text form for fetching and turns bound application text into parameter
// values. textOf picks one UTF-8 form per value, and deliverText re-encodes it for SQL_C_WCHAR and
// hands it to deliverPieces with the current offset. When Pieces are given, the converted text,
// its filled flag and the offset live with the caller, so later calls go on from the same text.
// deliverNumber also reads textOf's output for SQL_NUMERIC_STRUCT, so a change of format here
// reaches numbers too.
std::string dateTimeText(const sql::Time& t, SQLSMALLINT sqlType) {
  const sql::Time::Civil c = t.civil();
  char buf[64];
  if (sqlType == SQL_TYPE_DATE) {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", c.year, c.month, c.day);
    return buf;
  }
  if (sqlType == SQL_TYPE_TIME) {
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", c.hour, c.minute, c.second);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  std::string out = buf;
  // Nine padded digits lose their trailing zeros: 120000000 nanoseconds give ".12". The trimming
  // loop is sure to stop because a nonzero count has a nonzero digit.
  if (c.nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", c.nanos);
    std::string fraction = buf;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  return out;
}

// Two upper-case digits per byte, high half first: the bytes 15 and 160 give "0FA0".
std::string hex(const std::uint8_t* data, std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0xF];
  }
  return out;
}

}  // namespace

// The type the value holds decides first; the column's SQL type matters only for times and for
// values held in none of the listed types. On failure the error is already in diag.
SQLRETURN textOf(const sql::Value& v, const ColumnInfo& column, std::string& out,
                 Diagnostics& diag) {
  if (const auto* b = v.get<bool>()) {
    out = *b ? "1" : "0";
  } else if (const auto* i = v.get<std::int64_t>()) {
    out = std::to_string(*i);
  } else if (const auto* u = v.get<std::uint64_t>()) {
    out = std::to_string(*u);
  } else if (const auto* d = v.get<double>()) {
    char buf[32];
    // to_chars gives the shortest text that reads back as the same double and ignores the locale.
    // It writes no terminator, so r.ptr marks the end.
    const auto r = std::to_chars(buf, buf + sizeof buf, *d);
    out.assign(buf, r.ptr);
  } else if (const auto* bytes = v.get<sql::Bytes>()) {
    out = hex(bytes->data(), bytes->size());
  } else if (const auto* t = v.get<sql::Time>()) {
    out = dateTimeText(*t, column.sqlType);
  } else if (const auto* s = v.get<std::string>()) {
    out = *s;
  } else if (column.sqlType == SQL_LONGVARBINARY || column.sqlType == SQL_VARBINARY ||
             column.sqlType == SQL_BINARY) {
    // A binary column's value that is not held as sql::Bytes is turned into bytes first, so that
    // it reads as hex too.
    sql::Bytes whole;
    if (Status st = sql::scan_detail::assignBytes(v, whole); !st.ok())
      return diag.error(st.error());
    out = hex(whole.data(), whole.size());
  } else if (Status st = sql::scan_detail::assignText(v, out); !st.ok()) {
    return diag.error(st.error());
  }
  return SQL_SUCCESS;
}

SQLRETURN deliverText(const sql::Value& v, const ColumnInfo& column, const Target& t,
                      Pieces* pieces, Diagnostics& diag) {
  const bool wide = t.cType == SQL_C_WCHAR;
  std::string local;
  std::size_t start = 0;
  std::string& whole = pieces ? *pieces->whole : local;
  // The flag, not the text's length, tells whether conversion is done, as a converted text may be
  // empty. If textOf fails the flag stays unset, and the next call converts again.
  if (!pieces || !*pieces->filled) {
    std::string text;
    if (SQLRETURN rc = textOf(v, column, text, diag); rc != SQL_SUCCESS) return rc;
    if (wide) {
      const std::u16string units = toUtf16(text);
      // whole counts bytes in both encodings: three UTF-16 units take three times
      // sizeof(SQLWCHAR). Copying through SQLWCHAR elements gives each unit the application's
      // character width.
      whole.resize(units.size() * sizeof(SQLWCHAR));
      std::vector<SQLWCHAR> converted(units.begin(), units.end());
      std::memcpy(whole.data(), converted.data(), whole.size());
    } else {
      whole = std::move(text);
    }
    if (pieces) *pieces->filled = true;
  }
  std::size_t& offset = pieces ? *pieces->offset : start;
  return deliverPieces(whole, offset, wide ? sizeof(SQLWCHAR) : 1, t, pieces != nullptr, diag);
}

// Returns false for any other C type, leaving out alone. A length other than SQL_NTS is taken as a
// byte count, so callers must handle the other negative markers beforehand.
bool textParameter(const ParamBinding& p, const void* data, SQLLEN length, sql::Value& out) {
  const auto* bytes = static_cast<const char*>(data);
  if (p.cType == SQL_C_CHAR) {
    std::size_t n = 0;
    // With a known buffer length the search for the terminator stops at the buffer's end, so a
    // full buffer without one is not overrun.
    if (length == SQL_NTS) {
      n = p.bufferLength > 0 ? strnlen(bytes, static_cast<std::size_t>(p.bufferLength))
                             : std::strlen(bytes);
    } else {
      n = static_cast<std::size_t>(length);
    }
    out = sql::Value(std::string(bytes, n));
    return true;
  }
  if (p.cType == SQL_C_WCHAR) {
    // A row-wise array need not align its texts: each unit is read by copy.
    const auto unitAt = [bytes](std::size_t i) {
      SQLWCHAR u;
      std::memcpy(&u, bytes + i * sizeof u, sizeof u);
      return u;
    };
    std::size_t n = 0;
    if (length == SQL_NTS) {
      const std::size_t limit = p.bufferLength > 0
                                    ? static_cast<std::size_t>(p.bufferLength) / sizeof(SQLWCHAR)
                                    : SIZE_MAX;
      while (n < limit && unitAt(n) != 0) ++n;
    } else {
      // The length is in bytes even for wide text, so it is divided down to units; a leftover
      // partial unit is ignored.
      n = static_cast<std::size_t>(length) / sizeof(SQLWCHAR);
    }
    std::u16string text(n, u'\0');
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(unitAt(i));
    out = sql::Value(fromUtf16(text));
    return true;
  }
  return false;
}

}  // namespace varn::odbc::family
