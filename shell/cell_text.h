// A column value as the shell shows it: text that reads the way the server would write it.
#pragma once

#include <optional>
#include <string>

#include "varn/result.h"
#include "varn/sql/driver.h"
#include "varn/sql/value.h"

namespace varn::shell {

// Nothing for NULL. Binary data is hexadecimal after "0x"; a time shows the parts its column
// type has (a DATE no clock, a type WITH TIME ZONE its offset). A large object is read whole,
// which may fail.
Result<std::optional<std::string>> cellText(const sql::Value& value, const sql::ColumnType& type);

}  // namespace varn::shell
