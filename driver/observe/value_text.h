// How the log and the statistics print an argument value.
#pragma once

#include <span>
#include <string>

#include "varn/sql/value.h"

namespace varn::driver::observe {

// The value's default text: numbers in decimal, texts as they are, times in RFC 3339, NULL as
// "<nil>", binary values by their size only (they are unreadable in a text file and can be large).
std::string valueText(const sql::Value& value);

// "[a,b,c]" over `values`; empty when there are none.
std::string parametersText(std::span<const sql::Value> values);

}  // namespace varn::driver::observe
