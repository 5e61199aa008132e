// The dialect's date arithmetic and list aggregate, over the texts this server keeps date-times
// in ("YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS[.f]"); a result keeps the form of its input, and a
// time of day appears once an interval adds one:
// - ADD_MONTHS(d, n): n months later; the last day of a month, or a day the month lacks, gives
//   the last day of the month reached;
// - MONTHS_BETWEEN(d1, d2): months from d2 to d1, whole when both are the same day of the month or
//   both last days, else with the rest in 31sts of a month;
// - LAST_DAY(d): the last day of d's month;
// - TRUNC(d [, 'YYYY'|'MM'|'DD'|'HH24'|'MI']): d cut to the unit (default the day); TRUNC(number
//   [, digits]) cuts a number toward zero;
// - VARN_EXTRACT(field, d): EXTRACT(field FROM d) for YEAR, MONTH, DAY, HOUR, MINUTE, SECOND;
// - VARN_DATETIME_LITERAL(text, kind): a DATE '...' or TIMESTAMP '...' literal, checked;
// - VARN_ADD_INTERVAL(d, text, unit, sign): d plus (sign 1) or minus (-1) INTERVAL 'text' unit;
//   a day the month lacks is an error, as the dialect has it;
// - VARN_LISTAGG(x, separator [, key, descending]): the aggregate LISTAGG ... WITHIN GROUP
//   (ORDER BY key) becomes; NULL values are left out.
#pragma once

#include <sqlite3.h>

#include "varn/result.h"

namespace varn::server {

Status installDateFunctions(sqlite3* db);

}  // namespace varn::server
