// Custom dial functions by name. A connector whose `dialName` names a registered function reaches
// its server through that function instead of the built-in TCP dial.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "varn/stream.h"

namespace varn::driver {

// A registered function dials `address` (host ":" port) and returns the connected stream, which the
// connection then owns and carries every message over.
using protocol::DialFunc;

// Registers `dial` under `name`, replacing an earlier function of that name.
void registerDialFunc(std::string name, DialFunc dial);
// The function registered under `name`, if any.
std::optional<DialFunc> findDialFunc(std::string_view name);

}  // namespace varn::driver
