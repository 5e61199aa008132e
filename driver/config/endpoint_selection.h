// Choosing the server of a new connection from an endpoint group: the order of trial, the passes
// over the list with a pause after each failed one, the scores that rank endpoints after the first
// pass, and whether a server's mode and status are acceptable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "driver/config/endpoint.h"
#include "varn/context.h"
#include "varn/result.h"
#include "varn/sql/driver.h"

namespace varn::driver {

inline constexpr std::int32_t kModeNormal = 0;
inline constexpr std::int32_t kModePrimary = 1;
inline constexpr std::int32_t kModeStandby = 2;
inline constexpr std::int32_t kStatusMount = 3;
inline constexpr std::int32_t kStatusOpen = 4;
inline constexpr std::int32_t kStatusSuspend = 5;

struct SelectionSettings {
  std::int32_t loginMode = 4;
  std::int32_t loginStatus = 0;
  bool loginDscCtrl = false;
  std::int32_t switchTimes = 1;
  std::int32_t switchInterval = 200;  // milliseconds
  std::int32_t epSelector = 0;
};

// The group's endpoints in the order of this attempt: configured order with epSelector 1, else
// rotated to start one place after the previous attempt's start.
std::vector<std::shared_ptr<ep>> trialOrder(epGroup& group, std::int32_t epSelector);

// The rank of a server reached with `loginMode`; -1 for a mode that loginMode 1 or 2 never takes.
std::int32_t calcSort(std::int32_t loginMode, std::int32_t serverMode, std::int32_t serverStatus);

// Whether a server in `serverMode` is wanted on this pass.
bool wantsMode(std::int32_t loginMode, bool finalPass, std::int32_t serverMode);

// A session an attempt reached, with what its server reported of itself at login.
struct ReachedServer {
  std::unique_ptr<sql::Conn> conn;
  std::int32_t svrMode = -1;
  std::int32_t svrStat = -1;
  bool dscControl = false;
};

// Records the outcome of an attempt on `endpoint`: the server reached, or none after a failure.
void refreshStatus(ep& endpoint, const ReachedServer* reached, std::int32_t loginMode);

// One connection attempt to an endpoint: dial, handshake, and whatever follows login.
using EndpointAttempt = std::function<Result<ReachedServer>(ep& endpoint)>;
using Pause = std::function<void(std::chrono::milliseconds)>;

// Walks the group in passes until a session in an acceptable mode and status is found; after the
// last pass, the first error of that pass. A group that would make no pass at all makes one.
// `ctx` ending stops the walk at once, in an attempt or a pause, with its error; the default
// pause waits on it.
Result<std::unique_ptr<sql::Conn>> connectGroup(epGroup& group, const SelectionSettings& settings,
                                                const Context& ctx, const EndpointAttempt& attempt,
                                                const Pause& pause = {});

}  // namespace varn::driver
