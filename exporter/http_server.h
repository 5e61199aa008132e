// The exporter's HTTP face: /metrics, /probe, /healthz, nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "exporter/scraper.h"
#include "varn/result.h"

namespace httplib {
class Server;
}

namespace varn::exporter {

class HttpServer {
 public:
  // `threads` bounds the requests served at once; scrapes beyond the configured limits wait in
  // the scraper, so a few threads are left for /healthz and /metrics.
  HttpServer(Scraper& scraper, int threads);
  ~HttpServer();

  // Binds `host`:`port` (0: any free port) and returns the port bound.
  Result<std::uint16_t> bind(const std::string& host, std::uint16_t port);
  // Serves until stop(); false when serving failed.
  bool run();
  void stop();

 private:
  Scraper& scraper_;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace varn::exporter
