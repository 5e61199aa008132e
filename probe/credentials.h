// Where the probe's password comes from, so that it need not show in the process list.
#pragma once

#include <string>

#include "probe/options.h"
#include "varn/result.h"

namespace varn::probe {

// -password when given, else the first line of -password-file, else `environmentPassword`
// (VARN_PASSWORD; null when unset), else empty.
Result<std::string> resolvePassword(const Options& options, const char* environmentPassword);

// The first line of a regular file that others cannot read, without its line break (LF or
// CR LF). A file readable by others is refused: the password in it is not secret.
Result<std::string> readPasswordFile(const std::string& path);

}  // namespace varn::probe
