#include "driver/session/connection_record.h"

#include "driver/i18n/catalogue.h"
#include "driver/protocol/access.h"

namespace varn {

VarnConnection::VarnConnection() : filterable(driver::ObjectKind::kConnection) {
  datePatterns.oracleDateLanguage = static_cast<std::uint8_t>(i18n::currentLanguage());
}

VarnConnection::~VarnConnection() = default;

std::optional<Error> VarnConnection::canceled() const {
  std::lock_guard lock(canceledMu_);
  return canceled_;
}

void VarnConnection::setCanceled(Error cause) {
  std::lock_guard lock(canceledMu_);
  canceled_ = std::move(cause);
}

void closeSession(VarnConnection& record) {
  bool wasOpen = !record.closed.exchange(true);
  if (!wasOpen || !record.access) return;
  // A socket that will not close is left to the destructor; the session is closed either way.
  (void)record.access->close();
}

namespace {

void applyServerVersion(VarnConnection& record, const protocol::ServerVersion& version) {
  record.serverVersion = version.text;
  record.malini2 = version.malini2;
  record.execute2 = version.execute2;
  record.lobEmptyCompOrcl = version.lobEmptyCompOrcl;
}

}  // namespace

void applyHandshake(VarnConnection& record, const protocol::HandshakeReply& reply) {
  record.globalServerSeries = reply.startup.globalServerSeries;
  if (reply.startup.serverVersion) applyServerVersion(record, *reply.startup.serverVersion);
  const protocol::LoginReply& login = reply.login;
  record.maxRowSize = login.maxRowSize;
  record.ddlAutoCommit = login.ddlAutoCommit;
  record.isoLevel = login.isoLevel;
  record.backSlashFlag = login.backSlashFlag;
  record.svrMode = login.svrMode;
  record.svrStat = login.svrStat;
  record.constParaOpt = login.constParaOpt;
  record.dbTimezone = login.dbTimezone;
  record.newLobFlag = login.newLobFlag;
  record.lifeTimeRemainder = login.lifeTimeRemainder;
  record.dscControl = login.dscControl;
  record.instanceName = login.instanceName;
  record.schema = login.schema;
  record.lastLoginIp = login.lastLoginIp;
  record.lastLoginTime = login.lastLoginTime;
  record.failedAttempts = login.failedAttempts;
  record.loginWarningId = login.loginWarningId;
  record.graceTimeRemainder = login.graceTimeRemainder;
  record.guid = login.guid;
  record.dbName = login.dbName;
  record.standbyHost = login.standbyHost;
  record.standbyPort = login.standbyPort;
  record.standbyCount = login.standbyCount;
  record.sessionId = login.sessionId;
  // The pattern language stays the one current when the record was made.
  const std::uint8_t language = record.datePatterns.oracleDateLanguage;
  record.datePatterns = login.datePatterns;
  record.datePatterns.oracleDateLanguage = language;
  if (login.serverVersion) applyServerVersion(record, *login.serverVersion);
}

}  // namespace varn
