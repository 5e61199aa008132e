// Server endpoints and the named groups they form. A group comes from the DSN, from the service
// file, or from the one host and port of a DSN; connection establishment walks it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "driver/config/properties.h"

namespace varn::driver {

inline constexpr std::int32_t kDefaultPort = 5236;

// One server address with what the last attempt learnt about it.
struct ep {
  ep(std::string endpointHost, std::int32_t endpointPort)
      : host(std::move(endpointHost)), port(endpointPort) {}

  std::string host;  // an IPv6 host keeps its brackets
  std::int32_t port;

  std::mutex mu;  // guards the status fields below
  bool alive = false;
  std::int64_t statusRefreshTs = 0;  // nanoseconds since the Unix epoch; 0 before any attempt
  std::int32_t serverMode = 0;       // 0 NORMAL, 1 PRIMARY, 2 STANDBY, -1 unknown
  std::int32_t serverStatus = 0;     // 3 MOUNT, 4 OPEN, 5 SUSPEND, -1 unknown
  bool dscControl = false;
  std::int32_t sort = 0;  // score ranking the endpoint after the first pass
  std::int32_t epSeqno = 0;
  std::int32_t epStatus = 0;
};

// An endpoint made from a DSN's host and port: nothing is known about it yet, and it ranks first.
std::shared_ptr<ep> newAddressEndpoint(std::string host, std::int32_t port);

struct epGroup {
  std::string name;
  std::vector<std::shared_ptr<ep>> epList;  // configured order
  Properties props;                         // the group's own settings
  std::int32_t epStartPos = -1;             // rotation position, advanced under mu
  std::mutex mu;
};

// A group whose rotation starts at a random endpoint.
std::shared_ptr<epGroup> newEPGroup(std::string name, std::vector<std::shared_ptr<ep>> list);

// Parses a comma-separated endpoint list ("h1:5236,[::1]:5237,h3") into a group named `name`.
// Always yields at least one endpoint; a port that is not a number gives 0.
std::shared_ptr<epGroup> parseServerName(std::string name, std::string_view list);

}  // namespace varn::driver
