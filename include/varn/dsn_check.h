// A diagnosis of a DSN's query items. Connecting reads a DSN leniently: an item the driver does
// not know is ignored and a value it cannot use leaves the property at its default, so a typing
// error connects as if it were not there. checkDsn says where that happens, for a tool to warn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "varn/export.h"
#include "varn/result.h"

namespace varn::driver {

struct DsnWarning {
  std::string key;
  // The value as given; empty for an unknown key, whose value may be a misspelt password.
  std::string value;
  // "unknown key", or why the value is not used and what is used instead.
  std::string reason;
};

// Every unknown key (a key that names an endpoint group of the DSN's own address is known) and
// every value that falls back to the property's default, in the order of the keys. A DSN that
// does not parse fails as sql::open would fail on it.
VARN_EXPORT Result<std::vector<DsnWarning>> checkDsn(std::string_view dsn);

}  // namespace varn::driver
