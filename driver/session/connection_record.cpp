#include "driver/session/connection_record.h"

#include "driver/i18n/catalogue.h"
#include "driver/protocol/access.h"
#include "driver/protocol/statement_replies.h"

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

void applySessionChanges(VarnConnection& record, const protocol::SessionChanges& changes) {
  if (changes.schema) record.schema = *changes.schema;
  if (changes.localTimezone) record.localTimezone = *changes.localTimezone;
  if (changes.isoLevel) record.isoLevel = *changes.isoLevel;
  if (changes.readOnly) record.readOnly = *changes.readOnly;
  types::DatePatterns& patterns = record.datePatterns;
  if (changes.formatDate) patterns.formatDate = *changes.formatDate;
  if (changes.formatTime) patterns.formatTime = *changes.formatTime;
  if (changes.formatTimestamp) patterns.formatTimestamp = *changes.formatTimestamp;
  if (changes.formatTimestampTz) patterns.formatTimestampTZ = *changes.formatTimestampTz;
  if (changes.formatTimeTz) patterns.formatTimeTZ = *changes.formatTimeTz;
  if (changes.oracleDateLanguage) patterns.oracleDateLanguage = *changes.oracleDateLanguage;
  if (changes.trxStatus) {
    record.trxStatus = *changes.trxStatus;
    record.trxFinish = protocol::transactionFinished(*changes.trxStatus);
  }
}

types::SessionSettings sessionSettings(const VarnConnection& record) {
  const driver::ConnectorConfig& config = *record.config;
  types::SessionSettings settings;
  settings.charset = std::string(record.access->charset());
  settings.serverEncoding = record.access->serverEncoding;
  settings.dbTimezone = record.dbTimezone;
  settings.patterns = record.datePatterns;
  // A "set time zone" of this session wins over the connector's zone.
  settings.localTimezone =
      record.localTimezone.value_or(static_cast<std::int16_t>(config.localTimezone));
  settings.compatibleMode = config.compatibleMode;
  settings.lobMode = config.lobMode;
  settings.clobToBytes = config.clobToBytes;
  return settings;
}

}  // namespace varn
