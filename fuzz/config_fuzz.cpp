// Feeds arbitrary text to everything that reads configuration text: the DSN, addresses, endpoint
// lists, remapping rules and the service file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "driver/config/connector_config.h"
#include "driver/config/dsn.h"
#include "driver/config/endpoint.h"
#include "driver/config/service_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace varn::driver;

  auto dsn = parseDsn(std::string("varn://").append(text));
  if (dsn.ok()) (void)splitAddress(dsn->hostString).ok();
  (void)parseServerName("g", text);
  auto half = text.size() / 2;
  (void)remap(text.substr(0, half), text.substr(half));

  ServiceConfig svc;
  std::istringstream file{std::string(text)};
  svc.read(file);
  return 0;
}
