#include "driver/connector.h"

#include "driver/driver.h"
#include "driver/dsn.h"
#include "driver/errors.h"
#include "driver/service_config.h"

namespace varn::driver {

VarnConnector::VarnConnector(VarnDriver& owner, std::string_view dsn) : varnDriver_(owner) {
  config_.url = std::string(dsn);
}

sql::Driver& VarnConnector::driver() {
  return varnDriver_;
}

Result<std::unique_ptr<sql::Conn>> VarnConnector::connect(const Context& ctx) {
  std::lock_guard lock(mu_);
  // The connector's filter chain (logging, statistics, reconnection, read/write separation) wraps
  // this call once the filter layer exists.
  return establish(ctx);
}

Result<std::unique_ptr<sql::Conn>> VarnConnector::establish(const Context&) {
  // Stands in until sessions exist: endpoint selection and the handshake replace it.
  const ep& first = *group_->epList.front();
  return errors::RUZE_COMMUNITION_ERROR.raise("\tdial address: " + first.host + ":" +
                                              std::to_string(first.port));
}

Status VarnConnector::mergeConfigs(std::string_view dsn) {
  VARN_ASSIGN_OR_RETURN(ParsedDsn parsed, parseDsn(dsn));
  if (parsed.user) {
    config_.user = std::move(*parsed.user);
    config_.password = std::move(*parsed.password);
  }

  const ServiceConfig& service =
      varnDriver_.driverInit(parsed.properties.getString("svcConfPath", ""));
  const Properties& global = service.globalProperties();

  auto rulesOf = [&](std::string_view key) {
    std::string rules = parsed.properties.getTrimString(key, "");
    return rules.empty() ? global.getTrimString(key, "") : rules;
  };
  std::string hostString = remap(parsed.hostString, rulesOf("addressRemap"));
  config_.user = remap(config_.user, rulesOf("userRemap"));

  group_ = resolveGroup(hostString, parsed.properties, parsed.schema);

  Properties merged = parsed.properties;
  merged.setDiffProperties(group_->props);
  merged.setDiffProperties(global);
  if (merged.getInt("rwSeparate", 0, 0, 5) > 0) {
    merged.setIfNotExist("loginMode", "1");
    merged.setIfNotExist("loginStatus", "4");
    merged.setIfNotExist("doSwitch", "1");
  }
  return config_.setAttributes(merged);
}

std::shared_ptr<epGroup> VarnConnector::resolveGroup(const std::string& hostString,
                                                     const Properties& dsnProps,
                                                     const std::optional<std::string>& schema) {
  const ServiceConfig& service = varnDriver_.serviceConfig();
  if (auto list = dsnProps.find(hostString)) {
    auto group = parseServerName(hostString, unwrapParentheses(*list));
    group->props = service.globalProperties();
    return group;
  }
  if (auto group = service.findGroup(hostString)) return group;

  HostPort address = splitAddress(hostString);
  config_.host = address.host;
  config_.port = address.port;
  if (schema && !schema->empty()) config_.schema = *schema;
  std::string name = address.host + ":" + std::to_string(address.port);
  return newEPGroup(std::move(name), {newAddressEndpoint(address.host, address.port)});
}

}  // namespace varn::driver
