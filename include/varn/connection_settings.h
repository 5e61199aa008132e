// The settings a program can give the driver one by one instead of in a DSN.
#pragma once

#include <cstdint>
#include <string>

namespace varn::driver {

// Taken as they are: none of them is read for separators, so a password may hold "?", "@", "/",
// ":" or "&". Every other setting comes from the service file and the defaults, as for a DSN
// without query items.
struct ConnectionSettings {
  std::string host = "localhost";  // a host name, an IPv4 address, or an IPv6 address
  std::uint16_t port = 5236;
  std::string user = "SYSDBA";
  std::string password;
};

}  // namespace varn::driver
