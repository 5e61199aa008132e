/*
 * Turns a parsed DSN and the service file into a connector configuration, then opens sessions from
 * it. mergeConfigs settles credentials, endpoint group and properties; connect then walks the
 * group, and connectSingle dials, shakes hands and sets the schema for one endpoint. Attempts
 * write the current host, port and negotiated values into the shared config_, so connect and
 * replacementSession hold mu_ throughout. replaceSession uses the same path to put a new server
 * session under an existing connection record.
 */
#include "driver/connector.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "driver/config/dsn.h"
#include "driver/config/endpoint_selection.h"
#include "driver/config/service_config.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/filter/chain.h"
#include "driver/filters/filters.h"
#include "driver/i18n/catalogue.h"
#include "driver/protocol/access.h"
#include "driver/session/cancel_watch.h"
#include "driver/statement/statement.h"
#include "varn/dial.h"

namespace varn::driver {

VarnConnector::VarnConnector(VarnDriver& owner, std::string_view url)
    : filterable(ObjectKind::kConnector), varnDriver_(owner) {
  config_.url = std::string(url);
}

sql::Driver& VarnConnector::driver() {
  return varnDriver_;
}

Result<std::unique_ptr<sql::Conn>> VarnConnector::connect(const Context& ctx) {
  // The lock spans the filters and the whole attempt, because establish rewrites config_ as it
  // goes.
  std::lock_guard lock(mu_);
  return throughChain<&Filter::VarnConnectorConnect>(&VarnConnector::establish, *this, ctx);
}

Result<std::unique_ptr<sql::Conn>> VarnConnector::establish(const Context& ctx) {
  // Without a group, as in a connector from standbyConnector, the host and port of config_ are
  // dialled once, with no passes and no mode check.
  if (!group_ || group_->epList.empty()) {
    VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnConn> conn, connectSingle(ctx));
    return std::unique_ptr<sql::Conn>(std::move(conn));
  }
  SelectionSettings selection{config_.loginMode,   config_.loginStatus,    config_.loginDscCtrl,
                              config_.switchTimes, config_.switchInterval, config_.epSelector};
  auto attempt = [this, &ctx](ep& endpoint) -> Result<ReachedServer> {
    config_.host = endpoint.host;
    config_.port = endpoint.port;
    VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnConn> conn, connectSingle(ctx));
    const VarnConnection& session = conn->record();
    ReachedServer reached{nullptr, session.login.svrMode, session.login.svrStat,
                          session.login.dscControl};
    reached.conn = std::move(conn);
    return reached;
  };
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<sql::Conn> conn,
                        connectGroup(*group_, selection, ctx, attempt));
  // The cast holds because the attempts above only produce a VarnConn. The flag marks a standby
  // that a pass before the last would not want; VarnConn::execInner ends such a session when the
  // server refuses a write as read-only.
  VarnConnection& session = static_cast<VarnConn&>(*conn).record();
  // With one endpoint there is nowhere else to go: a refusal stays the answer.
  session.standbyInPlaceOfPrimary = group_->epList.size() > 1 &&
                                    session.login.svrMode == kModeStandby &&
                                    !wantsMode(config_.loginMode, false, kModeStandby);
  return conn;
}

std::shared_ptr<VarnConnector> VarnConnector::standbyConnector(const std::string& host,
                                                               std::int32_t port) const {
  // group_ is not copied, so the new connector goes straight to the given host and port instead of
  // walking the endpoints.
  auto copy = std::make_shared<VarnConnector>(varnDriver_, config_.url);
  copy->config_ = config_;
  copy->config_.host = host;
  copy->config_.port = port;
  copy->config_.rwStandby = true;
  copy->config_.loginMode = 2;
  copy->config_.switchTimes = 0;
  copy->config_.rwSeparate = 0;
  copy->config_.doSwitch = 0;
  return copy;
}

Result<std::unique_ptr<VarnConn>> VarnConnector::replacementSession() {
  std::lock_guard lock(mu_);
  // Calls establish directly, past the connector's filters, and with the background context, so no
  // caller's cancellation ends it.
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<sql::Conn> conn, establish(Context::background()));
  return std::unique_ptr<VarnConn>(static_cast<VarnConn*>(conn.release()));
}

namespace {

// The shorter of two limits where zero means none.
std::chrono::milliseconds shorterLimit(std::chrono::milliseconds a, std::chrono::milliseconds b) {
  if (a.count() <= 0) return b;
  if (b.count() <= 0) return a;
  return std::min(a, b);
}

protocol::HandshakeOptions handshakeOptions(const ConnectorConfig& c) {
  protocol::HandshakeOptions o;
  o.compress = c.compress;
  o.compressId = c.compressID;
  o.loginEncrypt = c.loginEncrypt;
  o.secureMode = c.secureMode;
  o.isBdtaRS = c.isBdtaRS;
  o.newClientType = c.newClientType;
  o.loginCertificate = c.loginCertificate;
  o.catalog = c.catalog;
  o.uKeyName = c.uKeyName;
  o.cipherPath = c.cipherPath;
  o.sslCertPath = c.sslCertPath;
  o.sslKeyPath = c.sslKeyPath;
  o.user = c.user;
  o.password = c.password;
  o.language = i18n::currentLanguage();
  o.timeZoneMinutes = c.localTimezone;
  o.sessionTimeout = c.sessionTimeout;
  o.mppLocal = c.mppLocal;
  o.rwSeparate = c.rwSeparate;
  o.rwStandby = c.rwStandby;
  o.osAuthType = c.osAuthType;
  o.appName = c.appName;
  o.osName = c.osName;
  o.serverOption = c.serverOption;
  return o;
}

}  // namespace

void VarnConnector::applyUpdates(const protocol::HandshakeReply& reply) {
  config_.compress = reply.startup.compress;
  config_.compressID = reply.startup.compressId;
  config_.isBdtaRS = reply.startup.isBdtaRS;
  config_.newClientType = reply.startup.newClientType;
  config_.caseSensitive = reply.login.caseSensitive;
  // A configured prefetch size wins over the server's. With 0 the server's value is stored in
  // config_, so later sessions of this connector start from it as well.
  if (config_.bufPrefetch == 0) config_.bufPrefetch = reply.login.serverBufPrefetch;
}

Result<std::unique_ptr<VarnConn>> VarnConnector::connectSingle(const Context& ctx) {
  if (const std::int32_t zone = zoneChange_->load(); zone != kNoZoneChange) {
    config_.localTimezone = zone;
  }
  auto record = std::make_shared<VarnConnection>();
  // Null when no shared_ptr owns the connector; replaceSession then answers
  // RUZE_CONNECTION_CLOSED, having nothing to reconnect through.
  record->connector = weak_from_this().lock();
  record->connectorTimezone = zoneChange_;
  record->autoCommit = config_.autoCommit;
  createFilterChain(*record, config_);

  protocol::DialOptions dial;
  dial.address = config_.host + ":" + std::to_string(config_.port);
  // socketTimeout counts seconds and connectTimeout milliseconds: 3 and 5000 give a dial limit of
  // 3000 ms, while a socketTimeout of 0 leaves the 5000.
  dial.ioTimeout = std::chrono::seconds(config_.socketTimeout);
  // Dialling is bounded by connectTimeout and, like every other socket operation, by
  // socketTimeout.
  dial.connectTimeout =
      shorterLimit(std::chrono::milliseconds(config_.connectTimeout), dial.ioTimeout);
  if (auto registered = findDialFunc(config_.dialName)) dial.dial = std::move(*registered);
  VARN_ASSIGN_OR_RETURN(record->access, protocol::Access::open(ctx, dial));
  record->access->charCode = config_.charCode;

  // Made once access is set, as VarnConn requires, and before the watch starts, so that an early
  // return closes the session through the destructor.
  auto conn = std::make_unique<VarnConn>(record);
  // Closes the session when the caller's context ends during the handshake or the schema
  // statement.
  VARN_ASSIGN_OR_RETURN(CancelWatch watch, CancelWatch::start(ctx, *record));
  Result<protocol::HandshakeReply> shaken =
      watch.settle(protocol::handshake(*record->access, handshakeOptions(config_)));
  if (!shaken.ok()) {
    (void)conn->close();
    return std::move(shaken).error();
  }
  applyHandshake(*record, *shaken);
  applyUpdates(*shaken);
  // A snapshot taken after applyUpdates, so it holds the negotiated values; later attempts change
  // config_ without touching it. Commit and rollback read it.
  record->config = std::make_shared<const ConnectorConfig>(config_);
  if (!config_.schema.empty()) {
    Status set = watch.settle(conn->execInternal(setSchemaStatement(config_.schema)));
    if (!set.ok()) {
      (void)conn->close();
      return std::move(set).error();
    }
  }
  return conn;
}

Status VarnConnector::mergeConfigs(ParsedDsn parsed) {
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

  VARN_ASSIGN_OR_RETURN(group_, resolveGroup(hostString, parsed.properties, parsed.schema));

  // setDiffProperties adds only absent keys, so the order of the calls sets the precedence: DSN,
  // then group, then the file's global part.
  Properties merged = parsed.properties;
  merged.setDiffProperties(group_->props);
  merged.setDiffProperties(global);
  // Runs after the merge, so that a loginMode from any source is kept. An rwSeparate of 2 fills in
  // whichever of the three keys are absent; 7 is out of range, reads as 0 and fills in none.
  if (merged.getInt("rwSeparate", 0, 0, 5) > 0) {
    merged.setIfNotExist("loginMode", "1");
    merged.setIfNotExist("loginStatus", "4");
    merged.setIfNotExist("doSwitch", "1");
  }
  return config_.setAttributes(merged);
}

Result<std::shared_ptr<epGroup>> VarnConnector::resolveGroup(
    const std::string& hostString, const Properties& dsnProps,
    const std::optional<std::string>& schema) {
  const ServiceConfig& service = varnDriver_.serviceConfig();
  // The host text is tried as a DSN property, then as a group name, then as an address. With host
  // "grp" and property grp=(x), the list parsed is "x".
  if (auto list = dsnProps.find(hostString)) {
    auto group = parseServerName(hostString, unwrapParentheses(*list));
    group->props = service.globalProperties();
    return group;
  }
  if (auto group = service.findGroup(hostString)) return group;

  VARN_ASSIGN_OR_RETURN(HostPort address, splitAddress(hostString));
  config_.host = address.host;
  config_.port = address.port;
  if (schema && !schema->empty()) config_.schema = *schema;
  std::string name = address.host + ":" + std::to_string(address.port);
  // A lone address still becomes a group of one, so establish sends it through connectGroup with
  // its passes and mode checks.
  return newEPGroup(std::move(name), {newAddressEndpoint(address.host, address.port)});
}

// Changes `r` in place, so that whoever holds the record keeps it across the change of session. A
// failed close returns before any cursor is dropped.
Status replaceSession(VarnConnection& r) {
  if (r.access) VARN_TRY(r.access->close());
  // Statements free themselves as their cursors close: work on a copy.
  std::map<std::int32_t, VarnStatement*> open = r.stmtMap;
  for (auto& [id, statement] : open) statement->dropCursors();
  if (!r.connector) return errors::RUZE_CONNECTION_CLOSED.raise().markSafeToRetry();
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnConn> fresh, r.connector->replacementSession());
  takeOverSession(r, fresh->record());
  // Whatever is left of the statements moves to the new session.
  open = std::exchange(r.stmtMap, {});
  for (auto& [id, statement] : open) {
    // Closed statements are skipped, and one that fails to reattach does not fail the replacement.
    if (!statement->closed()) (void)statement->reattach();
  }
  return okStatus();
}

}  // namespace varn::driver
