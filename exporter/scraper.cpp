/*
 * Answers probe and metrics requests by running a module's checks against a configured target and
 * rendering the outcome as Prometheus text. A probe takes one configuration snapshot, resolves
 * target and module, works out a deadline, then waits for an overall slot and a per-target slot
 * before it touches the server. That one deadline bounds both waits, the ping and the checks. mu_
 * guards the configuration, the session map and the overall limiter pointer, and is not held while
 * a scrape waits or runs; the counters are atomics. A reload swaps shared pointers, so a running
 * scrape keeps the objects it started with.
 */
#include "exporter/scraper.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "probe/connect.h"
#include "probe/metrics.h"
#include "varn/version.h"

namespace varn::exporter {

using Clock = std::chrono::steady_clock;

// The predicate is tested before any waiting, so a free slot is taken even when the deadline has
// already passed; false means the count was still at the limit when time ran out. Each true result
// owes exactly one release().
bool Limiter::acquire(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  if (!freed_.wait_until(lock, deadline, [this] { return held_ < limit_; })) return false;
  ++held_;
  return true;
}

void Limiter::release() {
  {
    std::lock_guard lock(mu_);
    --held_;
  }
  // Notifying after the lock is dropped lets the woken waiter take mu_ at once. One slot came
  // free, so waking one waiter is enough.
  freed_.notify_one();
}

namespace {

// Holds a limiter until the scope ends.
class Held {
 public:
  Held(Limiter& limiter, Clock::time_point deadline)
      : limiter_(limiter), held_(limiter.acquire(deadline)) {}
  // A copy would release the same slot twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (held_) limiter_.release();
  }
  explicit operator bool() const { return held_; }

 private:
  Limiter& limiter_;
  bool held_;
};

// The module is not compared, so a target whose module alone changed keeps its session across a
// reload.
bool sameServer(const Target& a, const Target& b) {
  return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// One target's pooled session (a copy of the handle shares the pool) and its own limit.
struct Scraper::TargetSession {
  TargetSession(Target t, int limit) : target(std::move(t)), limiter(limit), limit(limit) {}
  ~TargetSession() {
    if (db) (void)db->close();
  }

  // The handle, opened on first use and after a failure threw the last one away.
  Result<sql::DB> handle() {
    // Held across the open, so simultaneous first scrapes of a target share one pool instead of
    // opening one each.
    std::lock_guard lock(mu);
    if (db) return *db;
    probe::Options options;
    options.host = target.host;
    options.portNumber = target.port;
    options.user = target.user;
    options.password = target.password;
    VARN_ASSIGN_OR_RETURN(sql::DB opened, probe::openServer(options));
    opened.setMaxOpenConns(limit);
    opened.setMaxIdleConns(limit);
    opened.setConnMaxLifetime(std::chrono::nanoseconds(0));
    db = opened;
    return opened;
  }
  // A session that could not reach the server is closed; the next scrape dials afresh.
  void discard() {
    std::lock_guard lock(mu);
    if (db) (void)db->close();
    db.reset();
  }

  const Target target;
  Limiter limiter;
  const int limit;
  std::mutex mu;
  std::optional<sql::DB> db;
};

Scraper::Scraper(std::shared_ptr<const Config> config)
    : config_(std::move(config)),
      overall_(std::make_shared<Limiter>(config_->maxConcurrentScrapes)) {}

void Scraper::reload(std::shared_ptr<const Config> config) {
  std::lock_guard lock(mu_);
  // An unchanged limit keeps the limiter and its count of held slots. After a change, running
  // scrapes still release into the old limiter, which their own shared_ptr keeps alive.
  if (config->maxConcurrentScrapes != config_->maxConcurrentScrapes) {
    overall_ = std::make_shared<Limiter>(config->maxConcurrentScrapes);
  }
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    const auto target = config->targets.find(it->first);
    // The limit is compared too because a session fixes its limiter and pool size when it is
    // built. Erasing drops only the map's reference: the pool is closed once the last scrape using
    // that session ends.
    const bool keep = target != config->targets.end() &&
                      sameServer(target->second, it->second->target) &&
                      it->second->limit == config->maxConcurrentPerTarget;
    it = keep ? std::next(it) : sessions_.erase(it);
  }
  config_ = std::move(config);
}

std::shared_ptr<const Config> Scraper::config() const {
  std::lock_guard lock(mu_);
  return config_;
}

// Called separately from reload(), which counts nothing itself. lastReloadOk_ starts true, so the
// gauge reads 1 until a reload fails.
void Scraper::countReload(bool succeeded) {
  (succeeded ? reloads_ : failedReloads_)++;
  lastReloadOk_ = succeeded;
}

std::shared_ptr<Scraper::TargetSession> Scraper::sessionFor(const Config& config,
                                                            const std::string& name) {
  std::lock_guard lock(mu_);
  // A new name gets a null pointer here, filled in under the same lock. Building a session does
  // not dial; that waits for handle().
  auto& session = sessions_[name];
  if (!session) {
    session =
        std::make_shared<TargetSession>(config.targets.at(name), config.maxConcurrentPerTarget);
  }
  return session;
}

Clock::time_point Scraper::deadlineFor(const Config& config,
                                       std::optional<double> scrapeTimeout) const {
  // The margin comes off the caller's timeout only, not off the default. With a margin of 0.5, a
  // timeout of 10 gives 9.5 seconds, subject to the maximum, while 0.3 gives -0.2 and is raised to
  // 0.05.
  double seconds = config.defaultTimeoutSeconds;
  if (scrapeTimeout) seconds = *scrapeTimeout - config.timeoutMarginSeconds;
  seconds = std::clamp(seconds, 0.05, config.maxTimeoutSeconds);
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::vector<Sample> Scraper::scrape(const std::shared_ptr<const Config>& config,
                                    const std::string& name, const Module& module,
                                    Clock::time_point deadline, bool& rejected) {
  const Clock::time_point start = Clock::now();
  std::shared_ptr<Limiter> overall;
  {
    std::lock_guard lock(mu_);
    overall = overall_;
  }
  const std::shared_ptr<TargetSession> session = sessionFor(*config, name);
  // Both slots are declared after the shared pointers that own their limiters, so they are
  // released before a limiter can be destroyed, even if a reload has dropped it meanwhile.
  const Held slot(*overall, deadline);
  const Held targetSlot(session->limiter, deadline);
  rejected = !slot || !targetSlot;
  if (rejected) return {};

  // Scrapes still waiting for a slot are not counted as in flight.
  ++inFlight_;
  const Context ctx = Context::background().withDeadline(deadline);
  std::vector<probe::CheckOutcome> outcomes;
  bool up = false;
  auto db = session->handle();
  Status reached = db.ok() ? db->pingContext(ctx) : Status(db.error());
  if (reached.ok()) {
    outcomes = probe::runChecks(module.checks, *db, ctx, module.settings, sql::Time::now());
    // A check that fails for another reason leaves the target up; one unreachable outcome marks it
    // down. With no outcomes at all, the successful ping alone makes it up.
    up =
        std::none_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.unreachable; });
  } else {
    // Every check still gets its series, failed, so that a dashboard shows what is missing.
    outcomes = probe::unreachableChecks(module.checks, module.settings, reached.error().message());
  }
  if (!up) session->discard();
  --inFlight_;

  std::vector<Sample> samples = {
      {"varn_up",
       "Whether the server answered (1) or could not be reached (0).",
       {},
       up ? 1.0 : 0.0},
  };
  for (Sample& s : probe::checkSamples(outcomes)) samples.push_back(std::move(s));
  // Measured from before the slots were awaited, so time spent queuing is included.
  samples.push_back({"varn_scrape_duration_seconds",
                     "How long the scrape of the target took.",
                     {},
                     secondsSince(start)});
  return samples;
}

ScrapeAnswer Scraper::probe(const std::string& target, const std::string& moduleName,
                            std::optional<double> scrapeTimeout) {
  const std::shared_ptr<const Config> config = this->config();
  const auto t = config->targets.find(target);
  if (t == config->targets.end()) {
    return {400,
            fmt::format("unknown target {:?}: only the configured targets are probed\n", target)};
  }
  const std::string& name = moduleName.empty() ? t->second.module : moduleName;
  const auto m = config->modules.find(name);
  if (m == config->modules.end()) return {400, fmt::format("unknown module {:?}\n", name)};
  // Unknown targets and modules have returned by now, so they do not count as scrapes; rejected
  // ones do.
  ++scrapes_;
  bool rejected = false;
  const auto samples =
      scrape(config, target, m->second, deadlineFor(*config, scrapeTimeout), rejected);
  if (rejected) {
    ++rejectedScrapes_;
    return {503, "too many scrapes under way; none was free before the deadline\n"};
  }
  // scrape() puts varn_up first, and this test relies on that order. The sample list is empty only
  // after a rejection, which has already returned.
  if (samples.front().value == 0) ++failedScrapes_;
  return {200, probe::exposition(samples)};
}

ScrapeAnswer Scraper::metrics(std::optional<double> scrapeTimeout) {
  const std::shared_ptr<const Config> config = this->config();
  // These values are read before the default target is probed, so that scrape shows in the
  // counters only on the next request.
  std::vector<Sample> own = {
      {"varn_exporter_build_info",
       "The exporter's version, in the version label.",
       {{"version", VARN_VERSION_STRING}},
       1},
      {"varn_exporter_targets",
       "Targets in the configuration.",
       {},
       static_cast<double>(config->targets.size())},
      {"varn_exporter_scrapes_in_flight",
       "Target scrapes under way.",
       {},
       static_cast<double>(inFlight_.load())},
      {"varn_exporter_scrapes_total",
       "Target scrapes asked for.",
       {},
       static_cast<double>(scrapes_.load()),
       true},
      {"varn_exporter_scrapes_failed_total",
       "Target scrapes whose server could not be reached.",
       {},
       static_cast<double>(failedScrapes_.load()),
       true},
      {"varn_exporter_scrapes_rejected_total",
       "Target scrapes refused because the concurrency limit stayed full to the deadline.",
       {},
       static_cast<double>(rejectedScrapes_.load()),
       true},
      {"varn_exporter_config_reloads_total",
       "Configuration reloads, by result.",
       {{"result", "success"}},
       static_cast<double>(reloads_.load()),
       true},
      {"varn_exporter_config_reloads_total",
       "Configuration reloads, by result.",
       {{"result", "failure"}},
       static_cast<double>(failedReloads_.load()),
       true},
      {"varn_exporter_config_last_reload_successful",
       "Whether the last configuration reload succeeded.",
       {},
       lastReloadOk_ ? 1.0 : 0.0},
  };
  std::string body = probe::exposition(own);
  if (config->defaultTarget) {
    const ScrapeAnswer target = probe(*config->defaultTarget, "", scrapeTimeout);
    // A rejected or misconfigured default target is left out and the page still answers 200. An
    // unreachable one is included, with varn_up at 0.
    if (target.status == 200) body += target.body;
  }
  return {200, std::move(body)};
}

}  // namespace varn::exporter
