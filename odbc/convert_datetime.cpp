// Values as the date, time and timestamp structures, and those structures as parameters.
#include <cstdio>
#include <cstring>

#include "odbc/convert.h"
#include "varn/sql/scan_target.h"

namespace varn::odbc::family {

namespace {

bool isDate(SQLSMALLINT c) {
  return c == SQL_C_TYPE_DATE || c == SQL_C_DATE;
}
bool isTime(SQLSMALLINT c) {
  return c == SQL_C_TYPE_TIME || c == SQL_C_TIME;
}
bool isTimestamp(SQLSMALLINT c) {
  return c == SQL_C_TYPE_TIMESTAMP || c == SQL_C_TIMESTAMP;
}

SQLRETURN overflow(Diagnostics& diag) {
  return diag.error("22008", "Datetime field overflow");
}

}  // namespace

SQLRETURN deliverDateTime(const sql::Value& v, const ColumnInfo&, const Target& t,
                          Diagnostics& diag) {
  sql::Time time;
  if (Status st = sql::scan_detail::assignTime(v, time); !st.ok()) {
    return diag.error("22018",
                      "Invalid character value for cast specification: " + st.error().message());
  }
  const sql::Time::Civil c = time.civil();
  const SQLLEN size = elementSize(t.cType, 0);
  if (t.length) *t.length = size;
  if (t.indicator && t.indicator != t.length) *t.indicator = size;
  if (!t.buffer) return SQL_SUCCESS;
  if (isDate(t.cType)) {
    SQL_DATE_STRUCT d{static_cast<SQLSMALLINT>(c.year), static_cast<SQLUSMALLINT>(c.month),
                      static_cast<SQLUSMALLINT>(c.day)};
    std::memcpy(t.buffer, &d, sizeof d);
    if (c.hour || c.minute || c.second || c.nanos) diag.warn("01S07", "Fractional truncation");
  } else if (isTime(t.cType)) {
    SQL_TIME_STRUCT d{static_cast<SQLUSMALLINT>(c.hour), static_cast<SQLUSMALLINT>(c.minute),
                      static_cast<SQLUSMALLINT>(c.second)};
    std::memcpy(t.buffer, &d, sizeof d);
    if (c.nanos) diag.warn("01S07", "Fractional truncation");
  } else {
    SQL_TIMESTAMP_STRUCT d{static_cast<SQLSMALLINT>(c.year),    static_cast<SQLUSMALLINT>(c.month),
                           static_cast<SQLUSMALLINT>(c.day),    static_cast<SQLUSMALLINT>(c.hour),
                           static_cast<SQLUSMALLINT>(c.minute), static_cast<SQLUSMALLINT>(c.second),
                           static_cast<SQLUINTEGER>(c.nanos)};
    std::memcpy(t.buffer, &d, sizeof d);
  }
  return diag.success();
}

bool dateTimeParameter(const ParamBinding& p, const void* data, sql::Value& out, Diagnostics& diag,
                       SQLRETURN& rc) {
  if (isDate(p.cType)) {
    SQL_DATE_STRUCT d;
    std::memcpy(&d, data, sizeof d);
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) {
      rc = overflow(diag);
      return true;
    }
    out = sql::Value(sql::Time::fromCivil({d.year, d.month, d.day, 0, 0, 0, 0}));
    return true;
  }
  if (isTime(p.cType)) {
    SQL_TIME_STRUCT d;
    std::memcpy(&d, data, sizeof d);
    if (d.hour > 23 || d.minute > 59 || d.second > 61) {
      rc = overflow(diag);
      return true;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", d.hour, d.minute, d.second);
    out = sql::Value(std::string(text));
    return true;
  }
  if (isTimestamp(p.cType)) {
    SQL_TIMESTAMP_STRUCT d;
    std::memcpy(&d, data, sizeof d);
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.hour > 23 || d.minute > 59 ||
        d.second > 61 || d.fraction > 999'999'999) {
      rc = overflow(diag);
      return true;
    }
    out = sql::Value(sql::Time::fromCivil({d.year, d.month, d.day, d.hour, d.minute, d.second,
                                           static_cast<std::int32_t>(d.fraction)}));
    return true;
  }
  return false;
}

}  // namespace varn::odbc::family
