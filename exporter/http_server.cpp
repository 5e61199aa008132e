#include "exporter/http_server.h"

#include <fmt/format.h>
#include <httplib.h>

#include <charconv>
#include <cmath>

namespace varn::exporter {

namespace {

constexpr const char* kExposition = "text/plain; version=0.0.4; charset=utf-8";
constexpr std::size_t kMaxRequestBody = 64 * 1024;

// Prometheus's own scrape timeout for this request, when it sent one that reads as seconds.
std::optional<double> scrapeTimeout(const httplib::Request& req) {
  const std::string text = req.get_header_value("X-Prometheus-Scrape-Timeout-Seconds");
  double seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(seconds) || seconds <= 0) {
    return std::nullopt;
  }
  return seconds;
}

void answer(httplib::Response& res, const ScrapeAnswer& a) {
  res.status = a.status;
  res.set_content(a.body, a.status == 200 ? kExposition : "text/plain; charset=utf-8");
}

}  // namespace

HttpServer::HttpServer(Scraper& scraper, int threads)
    : scraper_(scraper), server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<std::size_t>(threads));
  };
  server_->set_payload_max_length(kMaxRequestBody);
  // An idle kept-alive connection holds its thread: Prometheus opens one per target, so a long
  // wait would leave the scrapes of hundreds of targets queued behind idle connections.
  server_->set_keep_alive_timeout(1);
  server_->Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok\n", "text/plain; charset=utf-8");
  });
  server_->Get("/metrics", [this](const httplib::Request& req, httplib::Response& res) {
    answer(res, scraper_.metrics(scrapeTimeout(req)));
  });
  server_->Get("/probe", [this](const httplib::Request& req, httplib::Response& res) {
    // Only the target and the module: credentials and settings come from the configuration.
    for (const auto& [name, value] : req.params) {
      if (name != "target" && name != "module") {
        answer(res, {400, fmt::format("unknown parameter {:?}: only target and module are "
                                      "taken\n",
                                      name)});
        return;
      }
    }
    if (!req.has_param("target") || req.get_param_value_count("target") != 1 ||
        req.get_param_value_count("module") > 1) {
      answer(res, {400, "give one target=HOST:PORT and at most one module=NAME\n"});
      return;
    }
    answer(res, scraper_.probe(req.get_param_value("target"), req.get_param_value("module"),
                               scrapeTimeout(req)));
  });
  server_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        answer(res, {500, "internal error\n"});
      });
}

HttpServer::~HttpServer() = default;

Result<std::uint16_t> HttpServer::bind(const std::string& host, std::uint16_t port) {
  if (port == 0) {
    const int bound = server_->bind_to_any_port(host);
    if (bound > 0) return static_cast<std::uint16_t>(bound);
  } else if (server_->bind_to_port(host, port)) {
    return port;
  }
  return Error::of(ErrorKind::Other, fmt::format("cannot listen on {}:{}", host, port));
}

bool HttpServer::run() {
  return server_->listen_after_bind();
}

void HttpServer::stop() {
  server_->stop();
}

}  // namespace varn::exporter
