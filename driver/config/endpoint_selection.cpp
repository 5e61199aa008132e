#include "driver/config/endpoint_selection.h"

#include <algorithm>
#include <optional>

#include "driver/errors.h"

namespace varn::driver {
namespace {

std::int32_t modeScore(std::int32_t loginMode, std::int32_t serverMode) {
  // Rows: loginMode 0 to 4; columns: NORMAL, PRIMARY, STANDBY, any other mode.
  static constexpr std::int32_t kScores[5][4] = {
      {300, 2000, 10, 0}, {-1, 20, -1, -1},   {-1, -1, 10, -1},
      {30, 200, 1000, 0}, {3000, 200, 10, 0},
  };
  if (loginMode < 0 || loginMode > 4) return 0;
  int column = serverMode >= kModeNormal && serverMode <= kModeStandby ? serverMode : 3;
  return kScores[loginMode][column];
}

std::int32_t statusBonus(std::int32_t serverStatus) {
  switch (serverStatus) {
    case kStatusMount:
      return 2;
    case kStatusOpen:
      return 3;
    case kStatusSuspend:
      return 1;
    default:
      return 0;
  }
}

// Status and control-node requirements, which hold on every pass.
bool statusAcceptable(const SelectionSettings& s, const ReachedServer& reached) {
  if (s.loginDscCtrl && !reached.dscControl) return false;
  return !(s.loginStatus > 0 && s.loginStatus != reached.svrStat);
}

// One pass over `list`; a connection, or the first error of the pass.
Result<std::unique_ptr<sql::Conn>> traverse(const std::vector<std::shared_ptr<ep>>& list,
                                            const SelectionSettings& s, bool finalPass,
                                            const Context& ctx, const EndpointAttempt& attempt) {
  std::optional<Error> first;
  auto record = [&first](Error e) {
    if (!first) first = std::move(e);
  };
  for (const auto& endpoint : list) {
    Result<ReachedServer> reached = attempt(*endpoint);
    // A caller who gave up learns nothing about this endpoint, and the walk goes no further.
    if (std::optional<Error> ended = ctx.err(); ended && !reached.ok()) return *ended;
    refreshStatus(*endpoint, reached.ok() ? &*reached : nullptr, s.loginMode);
    if (!reached.ok()) {
      record(std::move(reached).error());
      continue;
    }
    if (statusAcceptable(s, *reached) && wantsMode(s.loginMode, finalPass, reached->svrMode)) {
      return std::move(reached->conn);
    }
    (void)reached->conn->close();
    record(errors::RUZE_INVALID_SERVER_MODE.raise());
  }
  if (!first) first = errors::RUZE_INVALID_SERVER_MODE.raise("\tno endpoint");
  return *first;
}

}  // namespace

std::vector<std::shared_ptr<ep>> trialOrder(epGroup& group, std::int32_t epSelector) {
  if (epSelector == 1 || group.epList.empty()) return group.epList;
  std::size_t n = group.epList.size();
  std::size_t start;
  {
    std::lock_guard lock(group.mu);
    group.epStartPos = static_cast<std::int32_t>((static_cast<std::int64_t>(group.epStartPos) + 1) %
                                                 static_cast<std::int64_t>(n));
    if (group.epStartPos < 0) group.epStartPos += static_cast<std::int32_t>(n);
    start = static_cast<std::size_t>(group.epStartPos);
  }
  std::vector<std::shared_ptr<ep>> order;
  order.reserve(n);
  for (std::size_t i = 0; i < n; ++i) order.push_back(group.epList[(i + start) % n]);
  return order;
}

std::int32_t calcSort(std::int32_t loginMode, std::int32_t serverMode, std::int32_t serverStatus) {
  std::int32_t score = modeScore(loginMode, serverMode);
  if (score == -1) return -1;
  return score + statusBonus(serverStatus);
}

bool wantsMode(std::int32_t loginMode, bool finalPass, std::int32_t serverMode) {
  if (finalPass) {
    if (loginMode == 1) return serverMode == kModePrimary;
    if (loginMode == 2) return serverMode == kModeStandby;
    return true;
  }
  switch (loginMode) {
    case 0:
    case 1:
      return serverMode == kModePrimary;
    case 2:
    case 3:
      return serverMode == kModeStandby;
    case 4:
      return serverMode == kModeNormal;
    default:
      return true;
  }
}

void refreshStatus(ep& endpoint, const ReachedServer* reached, std::int32_t loginMode) {
  std::lock_guard lock(endpoint.mu);
  endpoint.alive = reached != nullptr;
  endpoint.statusRefreshTs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  if (reached == nullptr) {
    endpoint.serverMode = -1;
    endpoint.serverStatus = -1;
    endpoint.dscControl = false;
    endpoint.sort = -2;
    return;
  }
  endpoint.serverMode = reached->svrMode;
  endpoint.serverStatus = reached->svrStat;
  endpoint.dscControl = reached->dscControl;
  endpoint.sort = calcSort(loginMode, reached->svrMode, reached->svrStat);
}

Result<std::unique_ptr<sql::Conn>> connectGroup(epGroup& group, const SelectionSettings& settings,
                                                const Context& ctx, const EndpointAttempt& attempt,
                                                const Pause& pause) {
  std::vector<std::shared_ptr<ep>> list = trialOrder(group, settings.epSelector);
  std::int32_t passes = list.size() == 1 ? settings.switchTimes : settings.switchTimes + 1;
  passes = std::max(passes, 1);
  std::chrono::milliseconds interval(std::max(settings.switchInterval, 0));
  std::optional<Error> last;
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    std::vector<std::shared_ptr<ep>> order = list;
    if (pass > 0) {
      // Scores are read under each endpoint's lock; the sort works on this attempt's own copy.
      std::vector<std::pair<std::int32_t, std::shared_ptr<ep>>> ranked;
      for (const auto& e : order) {
        std::lock_guard lock(e->mu);
        ranked.emplace_back(e->sort, e);
      }
      std::stable_sort(ranked.begin(), ranked.end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
      for (std::size_t i = 0; i < ranked.size(); ++i) order[i] = ranked[i].second;
    }
    auto conn = traverse(order, settings, pass == passes - 1, ctx, attempt);
    if (conn.ok()) return conn;
    if (std::optional<Error> ended = ctx.err()) return *ended;
    last = std::move(conn).error();
    if (pause) {
      pause(interval);
    } else {
      (void)ctx.waitUntil(Context::Clock::now() + interval);
    }
    if (std::optional<Error> ended = ctx.err()) return *ended;
  }
  return *last;
}

}  // namespace varn::driver
