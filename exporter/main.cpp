// varn-exporter: serves Varn servers' figures to Prometheus, many targets from one process (see
// docs/man/varn-exporter.1).
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "exporter/config.h"
#include "exporter/http_server.h"
#include "exporter/scraper.h"
#include "varn/version.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: varn-exporter --config FILE [--check-config]\n"
    "Serves the figures of the Varn servers FILE names to Prometheus.\n"
    "\n"
    "  --config FILE   the YAML configuration: listen address, limits, modules, targets;\n"
    "                  refused when readable or writable by others\n"
    "  --check-config  check the configuration (and read the passwords) and exit\n"
    "  --help          print this help and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Endpoints: /probe?target=HOST:PORT&module=NAME, /metrics, /healthz.\n"
    "SIGHUP reloads the configuration; SIGTERM and SIGINT stop the exporter.\n";

// Threads beyond the scrape limit, so that /healthz and /metrics answer while every scrape slot
// is taken.
constexpr int kSpareThreads = 4;

struct CommandLine {
  std::string config;
  bool checkOnly = false;
};

int usageError(const std::string& why) {
  std::fprintf(stderr, "varn-exporter: %s\n%.*s", why.c_str(), static_cast<int>(kUsage.size()),
               kUsage.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varn::exporter;
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("varn-exporter %s\n", VARN_VERSION_STRING);
      return 0;
    }
    if (arg == "--check-config") {
      cl.checkOnly = true;
    } else if (arg == "--config" && i + 1 < argc) {
      cl.config = argv[++i];
    } else if (arg.starts_with("--config=")) {
      cl.config = std::string(arg.substr(9));
    } else {
      return usageError(fmt::format("unknown argument {:?}", arg));
    }
  }
  if (cl.config.empty()) return usageError("--config FILE is needed");

  auto loaded = loadConfig(cl.config);
  if (!loaded.ok()) {
    std::fprintf(stderr, "varn-exporter: %s\n", loaded.error().message().c_str());
    return 1;
  }
  if (cl.checkOnly) {
    std::printf("%s: ok, %zu targets, %zu modules\n", cl.config.c_str(), loaded->targets.size(),
                loaded->modules.size());
    return 0;
  }

  // The signals go to the one thread that waits for them, never to a serving thread.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto config = std::make_shared<const Config>(std::move(loaded).value());
  Scraper scraper(config);
  HttpServer http(scraper, config->maxConcurrentScrapes + kSpareThreads);
  auto port = http.bind(config->listenHost, config->listenPort);
  if (!port.ok()) {
    std::fprintf(stderr, "varn-exporter: %s\n", port.error().message().c_str());
    return 1;
  }
  const bool v6 = config->listenHost.find(':') != std::string::npos;
  std::printf("varn-exporter listening on %s%s%s:%u\n", v6 ? "[" : "", config->listenHost.c_str(),
              v6 ? "]" : "", static_cast<unsigned>(*port));
  std::fflush(stdout);

  std::jthread signalWaiter([&] {
    for (;;) {
      int received = 0;
      if (sigwait(&signals, &received) != 0) continue;
      if (received != SIGHUP) break;
      auto reloaded = loadConfig(cl.config);
      scraper.countReload(reloaded.ok());
      if (!reloaded.ok()) {
        std::fprintf(stderr, "varn-exporter: reload refused, the old configuration stays: %s\n",
                     reloaded.error().message().c_str());
        continue;
      }
      // The listen address and the thread count stay as started; the rest takes effect now.
      scraper.reload(std::make_shared<const Config>(std::move(reloaded).value()));
      std::fprintf(stderr, "varn-exporter: configuration reloaded\n");
    }
    http.stop();
  });
  const bool served = http.run();
  if (!served) {
    std::fprintf(stderr, "varn-exporter: serving failed\n");
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    return 1;
  }
  return 0;
}
