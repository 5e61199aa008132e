/*
 * Keeps the client's record of a server session in step with what the server reports. The
 * handshake reply fills the record, later replies patch single values, and the conversion settings
 * are read out of the result. A record can also take over the session of another one, which
 * reopens it after a close. The closed flag is switched atomically and the cancel cause sits
 * behind its own mutex, while the other fields are written here without a lock.
 */
#include "driver/session/connection_record.h"

#include "driver/i18n/catalogue.h"
#include "driver/protocol/access.h"
#include "driver/protocol/statement_replies.h"

namespace varn {

VarnConnection::VarnConnection() : filterable(driver::ObjectKind::kConnection) {
  datePatterns.oracleDateLanguage = static_cast<std::uint8_t>(i18n::currentLanguage());
}

VarnConnection::~VarnConnection() = default;

// Returns a copy made under the lock, so the caller's error stays valid when the cause is replaced
// or reset later.
std::optional<Error> VarnConnection::canceled() const {
  std::lock_guard lock(canceledMu_);
  return canceled_;
}

void VarnConnection::setCanceled(Error cause) {
  std::lock_guard lock(canceledMu_);
  canceled_ = std::move(cause);
}

void closeSession(VarnConnection& record) {
  // The exchange lets exactly one caller see the record go from open to closed, so repeated or
  // simultaneous calls close the socket once. A record without access is still marked closed.
  bool wasOpen = !record.closed.exchange(true);
  if (!wasOpen || !record.access) return;
  // A socket that will not close is left to the destructor; the session is closed either way.
  (void)record.access->close();
}

void applyHandshake(VarnConnection& record, const protocol::HandshakeReply& reply) {
  const protocol::LoginReply& login = reply.login;
  record.globalServerSeries = reply.startup.globalServerSeries;
  // The version in the login reply wins over the one from startup; with neither, the previous
  // value stays.
  if (login.serverVersion) {
    record.server = *login.serverVersion;
  } else if (reply.startup.serverVersion) {
    record.server = *reply.startup.serverVersion;
  }
  record.login = login;
  record.schema = login.schema;
  record.isoLevel = login.isoLevel;
  // The pattern language stays the one current when the record was made.
  const std::uint8_t language = record.datePatterns.oracleDateLanguage;
  record.datePatterns = login.datePatterns;
  record.datePatterns.oracleDateLanguage = language;
}

// An absent value means unchanged, so a reply that carries only a schema leaves everything else
// alone.
void applySessionChanges(VarnConnection& record, const protocol::SessionChanges& changes) {
  if (changes.schema) record.schema = *changes.schema;
  if (changes.localTimezone) {
    record.localTimezone = *changes.localTimezone;
    if (record.connectorTimezone) record.connectorTimezone->store(*changes.localTimezone);
  }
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
    // Derived from the status just stored, so the two must be set together.
    record.trxFinish = protocol::transactionFinished(*changes.trxStatus);
  }
}

// Needs both config and access to be set. The result is a snapshot: later session changes need a
// new call. A session zone of 0 still beats a connector zone of 480, because presence decides, not
// value.
types::SessionSettings sessionSettings(const VarnConnection& record) {
  const driver::ConnectorConfig& config = *record.config;
  types::SessionSettings settings;
  settings.charset = std::string(record.access->charset());
  settings.serverEncoding = record.access->serverEncoding;
  settings.dbTimezone = record.login.dbTimezone;
  settings.patterns = record.datePatterns;
  // A "set time zone" of this session wins over the connector's zone.
  settings.localTimezone =
      record.localTimezone.value_or(static_cast<std::int16_t>(config.localTimezone));
  settings.compatibleMode = config.compatibleMode;
  settings.lobMode = config.lobMode;
  settings.clobToBytes = config.clobToBytes;
  return settings;
}

// Access is moved, so `from` can no longer carry requests; the rest is copied. The connector's
// shared time zone is not taken over.
void takeOverSession(VarnConnection& into, VarnConnection& from) {
  into.access = std::move(from.access);
  into.config = from.config;
  into.globalServerSeries = from.globalServerSeries;
  into.server = from.server;
  into.login = from.login;
  into.schema = from.schema;
  into.isoLevel = from.isoLevel;
  into.datePatterns = from.datePatterns;
  into.localTimezone = from.localTimezone;
  into.readOnly = from.readOnly;
  into.trxStatus = from.trxStatus;
  into.trxFinish = from.trxFinish;
  into.autoCommit = from.autoCommit;
  into.lastExecInfo = {};
  {
    std::lock_guard lock(into.canceledMu_);
    into.canceled_.reset();
  }
  // Comes last, so the record does not count as open before its new state is complete.
  into.closed.store(false);
}

}  // namespace varn
