// Settings a DSN cannot carry as they are (a password with '?', '@', '/', '&', a bare IPv6 host)
// go to the driver one by one.
#include <cstdio>
#include <string>

#include "varn/varn.h"

int main(int argc, char** argv) {
  const std::string host = argc > 1 ? argv[1] : "::1";
  const std::uint16_t port = argc > 2 ? static_cast<std::uint16_t>(std::stoi(argv[2])) : 5236;
  // README: begin
  // Every setting but these four comes from the service file and the defaults, as for a DSN
  // without query items.
  auto connector = varn::driver::newConnector({host, port, "APP", "pa?ss@word"});
  if (!connector.ok()) return 1;
  auto db = varn::sql::openDB(*connector);  // the access layer's handle, as from sql::open
  // README: end
  if (!db.ok()) return 1;
  std::printf("%s\n", db->ping().ok() ? "reached" : "not reached");
  return 0;
}
