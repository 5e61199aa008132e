/*
 * Turns a DSN or separate settings into a configured connector, or directly into a connection.
 * Each way in holds the driver mutex while buildConnector creates the connector, merges its
 * configuration and then fills its filter chain. The merge reaches back into driverInit, which
 * refreshes the service settings shared by all connectors.
 */
#include "driver/driver.h"

#include "driver/filters/filters.h"

namespace varn::driver {

const std::shared_ptr<VarnDriver>& VarnDriver::instance() {
  static const std::shared_ptr<VarnDriver> driver = std::make_shared<VarnDriver>();
  return driver;
}

Result<std::unique_ptr<sql::Conn>> VarnDriver::open(std::string_view dsn) {
  // The lock covers establishing the connection too, so no other connector is built until this
  // call ends.
  std::lock_guard lock(mu_);
  VARN_ASSIGN_OR_RETURN(auto connector, buildConnector(dsn));
  return connector->establish(Context::background());
}

Result<std::shared_ptr<sql::Connector>> VarnDriver::openConnector(std::string_view dsn) {
  // Takes no lock here because openVarnConnector locks mu_, and a std::mutex cannot be locked
  // twice by one thread.
  VARN_ASSIGN_OR_RETURN(std::shared_ptr<sql::Connector> connector, openVarnConnector(dsn));
  return connector;
}

Result<std::shared_ptr<VarnConnector>> VarnDriver::openVarnConnector(std::string_view dsn) {
  std::lock_guard lock(mu_);
  return buildConnector(dsn);
}

Result<std::shared_ptr<VarnConnector>> VarnDriver::openVarnConnector(
    const ConnectionSettings& settings) {
  std::lock_guard lock(mu_);
  return buildConnector(parsedFromSettings(settings), "");
}

Result<std::shared_ptr<VarnConnector>> VarnDriver::buildConnector(std::string_view dsn) {
  VARN_ASSIGN_OR_RETURN(ParsedDsn parsed, parseDsn(dsn));
  return buildConnector(std::move(parsed), dsn);
}

Result<std::shared_ptr<VarnConnector>> VarnDriver::buildConnector(ParsedDsn parsed,
                                                                  std::string_view url) {
  auto connector = std::make_shared<VarnConnector>(*this, url);
  // Must come before createFilterChain, which reads the merged configuration; on an error the
  // half-built connector is dropped.
  VARN_TRY(connector->mergeConfigs(std::move(parsed)));
  createFilterChain(*connector, connector->config());
  return connector;
}

const ServiceConfig& VarnDriver::driverInit(std::string_view svcConfPath) {
  serviceConfig_.load(serviceFilePath(svcConfPath));
  // An empty global section leaves the driver attributes as an earlier load set them, but the
  // filter chain is still set up below.
  if (!serviceConfig_.globalProperties().empty()) {
    setDriverAttributes(serviceConfig_.globalProperties());
  }
  createFilterChain(*this, serviceConfig_.globalProperties());
  return serviceConfig_;
}

}  // namespace varn::driver
