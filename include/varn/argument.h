// The driver's value types as arguments. Each type's own header makes it one through
// sql::Converter, so that an argument list takes it as it is:
//
//   db.exec("insert into t values (?, ?)", {price, types::VarnTimestamp{...}});
//
// These are what those converters call; an application's own converter may call them too.
#pragma once

#include "varn/error.h"
#include "varn/export.h"
#include "varn/sql/value.h"
#include "varn/types_fwd.h"

namespace varn::types {

// DECIMAL, DATETIME (the timestamp's instant), INTERVAL YEAR TO MONTH and INTERVAL DAY TO SECOND
// with the interval's own qualifier. An invalid value is NULL.
VARN_EXPORT sql::Value toArgument(const VarnDecimal& value);
VARN_EXPORT sql::Value toArgument(const VarnTimestamp& value);
VARN_EXPORT sql::Value toArgument(const VarnIntervalYM& value);
VARN_EXPORT sql::Value toArgument(const VarnIntervalDT& value);

// An argument that could not be made (a big integer of more digits than a decimal holds): the
// statement that is given it fails with `error` before anything is sent.
VARN_EXPORT sql::Value failedArgument(Error error);

}  // namespace varn::types
