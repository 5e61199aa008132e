// Functions of this server's SQL that SQLite lacks, registered on every session's connection:
// - SYSDATE() and NOW(): the date and time in the database time zone ("YYYY-MM-DD HH:MM:SS", NOW
//   with microseconds); SYSTIMESTAMP(): the same with microseconds and the zone ("+08:00");
// - TO_CHAR(value [, pattern]): a date-time in the pattern (else the session's date or timestamp
//   format, else as stored); a number or text as its text;
// - TO_DATE(text [, pattern]): a date-time read with the pattern (else the session's date format,
//   else the free form "YYYY-MM-DD[ HH:MM:SS[.f]]"), as "YYYY-MM-DD HH:MM:SS[.f]";
// - NVL2(x, a, b): a when x is not NULL, else b;
// - DECODE(x, s1, r1, ..., [default]): the r of the first s equal to x (NULL equals NULL), else
//   the default, else NULL.
// Patterns are the session date patterns (YYYY, MM, MON, DD, HH24, HH12, MI, SS, FF6, AM, TZH,
// TZM...), read with English month names.
#pragma once

#include <sqlite3.h>

#include <string>

#include "varn/result.h"

namespace varn::server {

struct DialectSettings {
  int dbTimeZoneMinutes = 480;
  std::string formatDate;       // session date format, empty: none
  std::string formatTimestamp;  // session timestamp format, empty: none
};

// `settings` must outlive the connection.
Status installDialectFunctions(sqlite3* db, const DialectSettings* settings);

}  // namespace varn::server
