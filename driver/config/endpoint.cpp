#include "driver/config/endpoint.h"

#include <limits>
#include <random>

#include "driver/util/strings.h"

namespace varn::driver {
namespace {

// A port text as written in an endpoint list: anything but a port number gives 0, so the later
// dial fails clearly instead of reaching some other port.
std::int32_t listPort(std::string_view text) {
  auto number = parseInt64(text);
  if (!number || *number < 0 || *number > 65535) return 0;
  return static_cast<std::int32_t>(*number);
}

std::shared_ptr<ep> parseEndpoint(std::string_view piece) {
  auto open = piece.find('[');
  auto close = open == std::string_view::npos ? open : piece.find(']', open);
  if (close != std::string_view::npos) {
    std::string host(piece.substr(open, close - open + 1));
    auto colon = piece.find(':', close);
    std::int32_t port =
        colon == std::string_view::npos ? kDefaultPort : listPort(trim(piece.substr(colon + 1)));
    return std::make_shared<ep>(std::move(host), port);
  }
  auto parts = split(piece, ':');
  std::int32_t port = parts.size() > 1 ? listPort(parts[1]) : kDefaultPort;
  return std::make_shared<ep>(std::string(trim(parts[0])), port);
}

}  // namespace

std::shared_ptr<ep> newAddressEndpoint(std::string host, std::int32_t port) {
  auto endpoint = std::make_shared<ep>(std::move(host), port);
  endpoint->serverMode = -1;
  endpoint->serverStatus = -1;
  endpoint->sort = std::numeric_limits<std::int32_t>::max();
  return endpoint;
}

std::shared_ptr<epGroup> newEPGroup(std::string name, std::vector<std::shared_ptr<ep>> list) {
  auto group = std::make_shared<epGroup>();
  group->name = std::move(name);
  if (!list.empty()) {
    // One less than the chosen start: the first rotation advances the position before using it.
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::int32_t> pick(0, static_cast<std::int32_t>(list.size()) - 1);
    group->epStartPos = pick(random) - 1;
  }
  group->epList = std::move(list);
  return group;
}

std::shared_ptr<epGroup> parseServerName(std::string name, std::string_view list) {
  std::vector<std::shared_ptr<ep>> endpoints;
  for (std::string_view piece : split(list, ',')) endpoints.push_back(parseEndpoint(piece));
  return newEPGroup(std::move(name), std::move(endpoints));
}

}  // namespace varn::driver
