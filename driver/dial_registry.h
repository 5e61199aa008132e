// Custom dial functions by name. A connector whose `dialName` names a registered function reaches
// its server through that function instead of the built-in TCP dial.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "varn/context.h"
#include "varn/result.h"

namespace varn::driver {

// Dials `address` (host ":" port) and returns a connected stream socket descriptor, which the
// caller then owns.
using DialContextFunc = std::function<Result<int>(const Context& ctx, const std::string& address)>;

// Registers `dial` under `name`, replacing an earlier function of that name.
void registerDialFunc(std::string name, DialContextFunc dial);
// The function registered under `name`, if any.
std::optional<DialContextFunc> findDialFunc(std::string_view name);

}  // namespace varn::driver
