/*
 * Compares the process's soft limit on open files with the number needed, raises it as far as the
 * hard limit permits, and then checks what was reached.
 */
#include "server/net/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace varn::server {

Status reserveDescriptors(std::size_t needed) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return Error::of(ErrorKind::Other, fmt::format("open-file limit: {}", std::strerror(errno)));
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    rlimit raised = limit;
    // With a hard limit of 1024, a need of 528 gives 528, while a need of 2000 gives 1024 and
    // fails the check below.
    raised.rlim_cur =
        limit.rlim_max == RLIM_INFINITY ? needed : std::min<rlim_t>(needed, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    return Error::of(ErrorKind::Other,
                     fmt::format("the session limits need about {} open files, the process may "
                                 "open {}: raise the limit (ulimit -n) or lower --max-sessions",
                                 needed, limit.rlim_cur));
  }
  return okStatus();
}

}  // namespace varn::server
