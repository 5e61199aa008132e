// Open-file limits: a server that accepts up to a configured number of connections must be able
// to hold them all, or new clients fail in ways no one asked for.
#pragma once

#include <cstddef>

#include "varn/result.h"

namespace varn::server {

// Raises the process's soft limit on open files to `needed` where the hard limit allows; an error
// naming both numbers when it does not.
Status reserveDescriptors(std::size_t needed);

}  // namespace varn::server
