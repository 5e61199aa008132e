#include "probe/connect.h"

#include "varn/varn.h"

namespace varn::probe {

Result<sql::DB> openServer(const Options& options) {
  // Settings, not a DSN: the password and the host reach the driver whatever characters they hold.
  VARN_ASSIGN_OR_RETURN(std::shared_ptr<sql::Connector> connector,
                        driver::newConnector({connectionHost(options.host), options.portNumber,
                                              options.user, options.password.value_or("")}));
  return sql::openDB(std::move(connector));
}

}  // namespace varn::probe
