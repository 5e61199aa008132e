// The four filters and the rules that decide which of them an object's chain gets.
//
// Each filter here forwards every call; logging, statistics, reconnection and read/write
// separation override the operations they act on.
#pragma once

#include "driver/config/connector_config.h"
#include "driver/config/properties.h"
#include "driver/filter/filter.h"
#include "driver/filter/filterable.h"
#include "driver/filters/log_filter.h"
#include "driver/filters/reconnect_filter.h"
#include "driver/filters/rw_filter.h"
#include "driver/filters/stat_filter.h"
#include "driver/filters/trace_filter.h"

namespace varn::driver {

// The chain of a connector or of a new connection of it, in the fixed order logging (when the
// process-wide log level is not 0), statistics (when enabled process-wide), reconnection (unless
// the connector's doSwitch is 0), read/write separation (when its rwSeparate is above 0), each
// with the record it keeps, then tracing (when an application installed a tracer). Decided once:
// later changes of the settings leave it as it is.
void createFilterChain(filterable& object, const ConnectorConfig& connector);
// The driver's chain, from the service file's global settings: the same filters in the same
// order, read from the bag (statEnable defaults to the process-wide switch, doSwitch to 0, and
// rwSeparate counts only as a boolean).
void createFilterChain(filterable& object, const Properties& global);

}  // namespace varn::driver
