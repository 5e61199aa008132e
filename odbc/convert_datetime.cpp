// Values as the date, time and timestamp structures, and those structures (and the interval
// structures, as text) as parameters.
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

// An interval structure as the text of its literal ("-1-06", "3 04:05:06.5", "90"): the server
// reads interval parameters from text.
std::string intervalText(const SQL_INTERVAL_STRUCT& v) {
  const auto& ym = v.intval.year_month;
  const auto& ds = v.intval.day_second;
  char buf[96];
  std::string seconds;
  std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(ds.second));
  seconds = buf;
  if (ds.fraction != 0) {
    std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(ds.fraction));
    std::string fraction = buf;
    while (fraction.back() == '0') fraction.pop_back();
    seconds += fraction;
  }
  const auto u = [](SQLUINTEGER n) { return static_cast<unsigned>(n); };
  switch (v.interval_type) {
    case SQL_IS_YEAR:
      std::snprintf(buf, sizeof buf, "%u", u(ym.year));
      break;
    case SQL_IS_MONTH:
      std::snprintf(buf, sizeof buf, "%u", u(ym.month));
      break;
    case SQL_IS_YEAR_TO_MONTH:
      std::snprintf(buf, sizeof buf, "%u-%02u", u(ym.year), u(ym.month));
      break;
    case SQL_IS_DAY:
      std::snprintf(buf, sizeof buf, "%u", u(ds.day));
      break;
    case SQL_IS_HOUR:
      std::snprintf(buf, sizeof buf, "%u", u(ds.hour));
      break;
    case SQL_IS_MINUTE:
      std::snprintf(buf, sizeof buf, "%u", u(ds.minute));
      break;
    case SQL_IS_SECOND:
      std::snprintf(buf, sizeof buf, "%u%s", u(ds.second), seconds.substr(2).c_str());
      break;
    case SQL_IS_DAY_TO_HOUR:
      std::snprintf(buf, sizeof buf, "%u %02u", u(ds.day), u(ds.hour));
      break;
    case SQL_IS_DAY_TO_MINUTE:
      std::snprintf(buf, sizeof buf, "%u %02u:%02u", u(ds.day), u(ds.hour), u(ds.minute));
      break;
    case SQL_IS_DAY_TO_SECOND:
      std::snprintf(buf, sizeof buf, "%u %02u:%02u:%s", u(ds.day), u(ds.hour), u(ds.minute),
                    seconds.c_str());
      break;
    case SQL_IS_HOUR_TO_MINUTE:
      std::snprintf(buf, sizeof buf, "%u:%02u", u(ds.hour), u(ds.minute));
      break;
    case SQL_IS_HOUR_TO_SECOND:
      std::snprintf(buf, sizeof buf, "%u:%02u:%s", u(ds.hour), u(ds.minute), seconds.c_str());
      break;
    default:  // SQL_IS_MINUTE_TO_SECOND
      std::snprintf(buf, sizeof buf, "%u:%s", u(ds.minute), seconds.c_str());
      break;
  }
  return (v.interval_sign == SQL_TRUE ? "-" : "") + std::string(buf);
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
  if (p.cType >= SQL_C_INTERVAL_YEAR && p.cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
    SQL_INTERVAL_STRUCT v;
    std::memcpy(&v, data, sizeof v);
    if (v.interval_type < SQL_IS_YEAR || v.interval_type > SQL_IS_MINUTE_TO_SECOND) {
      rc = diag.error("22015", "Interval field overflow: unknown interval type");
      return true;
    }
    out = sql::Value(intervalText(v));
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
