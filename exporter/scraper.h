// The scrapes: one session per target kept between them and replaced when it breaks, bounded
// concurrency overall and per target, and every check reported whatever the others did.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "exporter/config.h"
#include "varn/sql/sql.h"

namespace varn::exporter {

using probe::Sample;

// At most `limit` holders at once; a waiter gives up at its deadline.
class Limiter {
 public:
  explicit Limiter(int limit) : limit_(limit) {}
  bool acquire(std::chrono::steady_clock::time_point deadline);
  void release();

 private:
  std::mutex mu_;
  std::condition_variable freed_;
  int limit_;
  int held_ = 0;
};

struct ScrapeAnswer {
  int status = 200;  // HTTP status
  std::string body;  // the exposition, or why there is none
};

class Scraper {
 public:
  explicit Scraper(std::shared_ptr<const Config> config);

  // Takes a reloaded configuration: scrapes under way finish with the one they began with; the
  // sessions of targets whose address or credentials changed, or that are gone, are closed.
  void reload(std::shared_ptr<const Config> config);
  std::shared_ptr<const Config> config() const;

  // /probe: `target` and `module` as given in the URL (module empty: the target's own), the
  // deadline from Prometheus's scrape timeout when it sent one.
  ScrapeAnswer probe(const std::string& target, const std::string& module,
                     std::optional<double> scrapeTimeoutSeconds);
  // /metrics: the exporter's own health, then the default target's figures when one is set.
  ScrapeAnswer metrics(std::optional<double> scrapeTimeoutSeconds);
  void countReload(bool succeeded);

 private:
  struct TargetSession;
  std::vector<Sample> scrape(const std::shared_ptr<const Config>& config, const std::string& name,
                             const Module& module, std::chrono::steady_clock::time_point deadline,
                             bool& rejected);
  std::shared_ptr<TargetSession> sessionFor(const Config& config, const std::string& name);
  std::chrono::steady_clock::time_point deadlineFor(const Config& config,
                                                    std::optional<double> scrapeTimeout) const;

  mutable std::mutex mu_;
  std::shared_ptr<const Config> config_;
  std::shared_ptr<Limiter> overall_;
  std::map<std::string, std::shared_ptr<TargetSession>> sessions_;
  std::atomic<std::uint64_t> scrapes_{0}, failedScrapes_{0}, rejectedScrapes_{0}, reloads_{0},
      failedReloads_{0};
  std::atomic<bool> lastReloadOk_{true};
  std::atomic<int> inFlight_{0};
};

}  // namespace varn::exporter
