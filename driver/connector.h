// VarnConnector: everything one DSN says, merged with the service file and the defaults, plus the
// endpoint group its connections are made from.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "driver/config/connector_config.h"
#include "driver/config/dsn.h"
#include "driver/config/endpoint.h"
#include "driver/connection.h"
#include "driver/filter/filterable.h"
#include "driver/protocol/handshake.h"
#include "varn/sql/driver.h"

namespace varn::driver {

class VarnDriver;

class VarnConnector final : public sql::Connector,
                            public filterable,
                            public std::enable_shared_from_this<VarnConnector> {
 public:
  // A connector with every field at its built-in default and `url` set to the DSN.
  VarnConnector(VarnDriver& owner, std::string_view url);

  // One connection at a time per connector, through the connector's filter chain.
  Result<std::unique_ptr<sql::Conn>> connect(const Context& ctx) override;
  // Answers directly: the connector's chain is used only under the connector mutex.
  sql::Driver& driver() override;

  // Takes the parsed DSN's credentials, reloads the service file through the driver, remaps address
  // and user, resolves the endpoint group and reads the merged properties (DSN, then the group's
  // section, then the file's global part, then the defaults). The driver calls it under its mutex.
  Status mergeConfigs(ParsedDsn parsed);

  // One connection without the filter chain and without the connector mutex: through the endpoint
  // group, or to the connector's own host and port when there is no group. The caller's context
  // bounds the whole walk, pauses included; its end is the call's error.
  Result<std::unique_ptr<sql::Conn>> establish(const Context& ctx);
  // A session to replace a broken one: the same walk as establish(), under the connector mutex,
  // with a background context.
  Result<std::unique_ptr<VarnConn>> replacementSession();
  // One physical connection to the connector's current host and port: dial, handshake, and what
  // follows login. On failure nothing is left open.
  Result<std::unique_ptr<VarnConn>> connectSingle(const Context& ctx);

  // Read/write separation: the primary's connector wants a primary (loginMode 1) from now on.
  void requirePrimary() { config_.loginMode = 1; }
  // Read/write separation: a connector for one standby at `host` and `port`, copied from this one
  // without a group, asking for a standby session with no retries, and with no reconnection or
  // routing of its own (the primary's connection handles a standby's failures).
  std::shared_ptr<VarnConnector> standbyConnector(const std::string& host, std::int32_t port) const;

  const ConnectorConfig& config() const { return config_; }
  const std::shared_ptr<epGroup>& group() const { return group_; }

 private:
  // Takes over what the startup and login replies said for later connections.
  void applyUpdates(const protocol::HandshakeReply& reply);

  Result<std::shared_ptr<epGroup>> resolveGroup(const std::string& hostString,
                                                const Properties& dsnProps,
                                                const std::optional<std::string>& schema);

  VarnDriver& varnDriver_;
  std::mutex mu_;
  ConnectorConfig config_;
  // The zone a session's "set time zone" gave the connector, which every session it opens from
  // then on logs in with (kNoZoneChange: none yet). Shared with each session record.
  std::shared_ptr<std::atomic<std::int32_t>> zoneChange_ =
      std::make_shared<std::atomic<std::int32_t>>(kNoZoneChange);
  std::shared_ptr<epGroup> group_;
};

// reconnect: replaces the session in place. Closes the socket and every cursor, opens a new
// session through the session's connector (its group, in the connector's order), takes it over,
// and gives every open statement a handle on it, prepared again where it had been. The connection
// object, its chain and records stay.
Status replaceSession(VarnConnection& session);

}  // namespace varn::driver
