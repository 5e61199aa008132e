#include "probe/connect.h"

#include <fmt/format.h>

namespace varn::probe {

Result<sql::DB> openServer(const Options& options) {
  const std::string host = connectionHost(options.host);
  const bool ipv6 = host.find(':') != std::string::npos;
  return sql::open(
      "varn", fmt::format("varn://{}:{}@{}{}{}:{}", options.user, options.password.value_or(""),
                          ipv6 ? "[" : "", host, ipv6 ? "]" : "", options.portNumber));
}

}  // namespace varn::probe
