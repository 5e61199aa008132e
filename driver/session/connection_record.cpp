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

void takeOverSession(VarnConnection& into, VarnConnection& from) {
  into.access = std::move(from.access);
  if (into.access) into.access->rebind(into);
  into.codec = std::move(from.codec);
  into.charCode = from.charCode;
  into.serverEncoding = from.serverEncoding;
  into.globalServerSeries = from.globalServerSeries;
  into.sslEncrypt = from.sslEncrypt;
  into.msgVersion = from.msgVersion;
  into.serverVersion = from.serverVersion;
  into.malini2 = from.malini2;
  into.execute2 = from.execute2;
  into.lobEmptyCompOrcl = from.lobEmptyCompOrcl;
  into.maxRowSize = from.maxRowSize;
  into.ddlAutoCommit = from.ddlAutoCommit;
  into.isoLevel = from.isoLevel;
  into.backSlashFlag = from.backSlashFlag;
  into.svrMode = from.svrMode;
  into.svrStat = from.svrStat;
  into.constParaOpt = from.constParaOpt;
  into.dbTimezone = from.dbTimezone;
  into.localTimezone = from.localTimezone;
  into.newLobFlag = from.newLobFlag;
  into.lifeTimeRemainder = from.lifeTimeRemainder;
  into.dscControl = from.dscControl;
  into.instanceName = from.instanceName;
  into.schema = from.schema;
  into.lastLoginIp = from.lastLoginIp;
  into.lastLoginTime = from.lastLoginTime;
  into.failedAttempts = from.failedAttempts;
  into.loginWarningId = from.loginWarningId;
  into.graceTimeRemainder = from.graceTimeRemainder;
  into.guid = from.guid;
  into.dbName = from.dbName;
  into.standbyHost = from.standbyHost;
  into.standbyPort = from.standbyPort;
  into.standbyCount = from.standbyCount;
  into.sessionId = from.sessionId;
  into.datePatterns = from.datePatterns;
  into.readOnly = from.readOnly;
  into.local = from.local;
  into.trxStatus = from.trxStatus;
  into.trxFinish = from.trxFinish;
  into.autoCommit = from.autoCommit;
  into.lastExecInfo = {};
  {
    std::lock_guard lock(into.canceledMu_);
    into.canceled_.reset();
  }
  into.closed.store(false);
}

}  // namespace varn
