// VarnDriver: the driver's entry point, registered with the access layer under "varn".
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "driver/config/dsn.h"
#include "driver/config/service_config.h"
#include "driver/connector.h"
#include "driver/filter/filterable.h"
#include "varn/sql/driver.h"

namespace varn::driver {

inline constexpr std::string_view kDriverName = "varn";

class VarnDriver final : public sql::Driver, public filterable {
 public:
  VarnDriver() : filterable(ObjectKind::kDriver) {}

  // The process-wide driver, the one registered under "varn".
  static const std::shared_ptr<VarnDriver>& instance();

  // Builds a connector and opens one connection with it, bypassing the connector's filter chain.
  Result<std::unique_ptr<sql::Conn>> open(std::string_view dsn) override;
  // Builds a connector: DSN, service-file and property errors surface here.
  Result<std::shared_ptr<sql::Connector>> openConnector(std::string_view dsn) override;
  // openConnector with the concrete type.
  Result<std::shared_ptr<VarnConnector>> openVarnConnector(std::string_view dsn);
  // A connector built from settings given one by one, as from a DSN without query items; its
  // `url` is empty.
  Result<std::shared_ptr<VarnConnector>> openVarnConnector(const ConnectionSettings& settings);

  // Global settings and server groups of the latest reading of the service file.
  const ServiceConfig& serviceConfig() const { return serviceConfig_; }

 private:
  friend class VarnConnector;

  // Caller holds mu_.
  Result<std::shared_ptr<VarnConnector>> buildConnector(std::string_view dsn);
  Result<std::shared_ptr<VarnConnector>> buildConnector(ParsedDsn parsed, std::string_view url);
  // Reloads the service file and applies its driver-level settings; run by every connector build.
  const ServiceConfig& driverInit(std::string_view svcConfPath);

  // Serialises connector builds: they read the service file and write process-wide settings.
  std::mutex mu_;
  ServiceConfig serviceConfig_;
};

}  // namespace varn::driver
