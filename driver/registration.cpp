// Start-up lives apart from the driver so that code which only builds connectors does not pull in
// the access layer's driver registry; so does the public entry that starts the driver first.
#include <mutex>

#include "driver/config/process_settings.h"
#include "driver/driver.h"
#include "driver/i18n/catalogue.h"
#include "varn/varn.h"

namespace varn::driver {

Status ensureRegistered() {
  static std::once_flag once;
  static Status outcome;
  std::call_once(once, [] {
    // Process-wide state first: the default log and statistics directories are the working
    // directory as it is now, before anything can change it.
    (void)observabilitySettings();
    outcome = sql::registerDriver(std::string(kDriverName), VarnDriver::instance());
    i18n::loadEmbeddedCatalogues();
  });
  return outcome;
}

Result<std::shared_ptr<sql::Connector>> newConnector(const ConnectionSettings& settings) {
  (void)ensureRegistered();
  VARN_ASSIGN_OR_RETURN(std::shared_ptr<sql::Connector> connector,
                        VarnDriver::instance()->openVarnConnector(settings));
  return connector;
}

}  // namespace varn::driver
