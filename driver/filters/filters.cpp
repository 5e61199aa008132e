#include "driver/filters/filters.h"

#include <memory>

#include "driver/config/process_settings.h"
#include "driver/filter/chain.h"
#include "driver/observe/log/log_writer.h"
#include "driver/observe/stat/stat_flusher.h"
#include "driver/observe/tracer.h"

namespace varn::driver {
namespace {

struct FilterChoice {
  bool log = false;
  bool stat = false;
  bool reconnect = false;
  bool rw = false;
};

void buildChain(filterable& object, const FilterChoice& choice) {
  auto chain = std::make_shared<FilterChain>();
  // A rebuilt chain (the driver's) keeps no record of a filter it no longer has.
  object.logInfo = nullptr;
  object.statInfo = nullptr;
  object.recoverInfo = nullptr;
  object.rwInfo = nullptr;
  if (choice.log) {
    chain->add(std::make_unique<logFilter>());
    object.logInfo = std::make_shared<LogInfo>();
    observe::LogWriter::instance();  // runLog: started once per process
  }
  if (choice.stat) {
    chain->add(std::make_unique<statFilter>());
    object.statInfo = std::make_shared<StatInfo>();
    object.statInfo->setConstructNano();
    observe::StatFlusher::instance();  // runStat: the store and its flusher, once per process
  }
  if (choice.reconnect) {
    chain->add(std::make_unique<reconnectFilter>());
    object.recoverInfo = std::make_shared<RecoverInfo>();
  }
  if (choice.rw) {
    chain->add(std::make_unique<rwFilter>());
    object.rwInfo = std::make_shared<RwInfo>();
  }
  if (observe::currentTracer()) chain->add(std::make_unique<traceFilter>());
  object.filterChain = std::move(chain);
}

}  // namespace

void createFilterChain(filterable& object, const ConnectorConfig& connector) {
  const ObservabilitySettings shared = observabilitySettings();
  buildChain(object, {.log = shared.logLevel != 0,
                      .stat = shared.statEnable,
                      .reconnect = connector.doSwitch != 0,
                      .rw = connector.rwSeparate > 0});
}

void createFilterChain(filterable& object, const Properties& global) {
  buildChain(object, {.log = parseLogLevel(global) != 0,
                      .stat = global.getBool("statEnable", observabilitySettings().statEnable),
                      .reconnect = global.getInt("doSwitch", 0, 0, 2) != 0,
                      .rw = global.getBool("rwSeparate", false)});
}

}  // namespace varn::driver
