// The record of one server session, `VarnConnection`: the protocol object, the session state the
// startup and login replies reported, and the hand-over points of cancellation. The session's
// operations (driver/connection.h) and its statements build on this record.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "driver/config/connector_config.h"
#include "driver/filter/filterable.h"
#include "driver/protocol/exec_ret_info.h"
#include "driver/protocol/handshake.h"
#include "driver/types/session_settings.h"
#include "varn/error.h"

namespace varn {

namespace protocol {
class Access;
}

namespace driver {
class VarnConnector;
}

// Its filterable head holds the chain every call on the connection, its statements and its rows
// goes through, built from the connector's settings when the record is made. Values that read
// through the session later (large objects) hold it weakly.
struct VarnConnection : driver::filterable, std::enable_shared_from_this<VarnConnection> {
  VarnConnection();
  ~VarnConnection();
  VarnConnection(const VarnConnection&) = delete;
  VarnConnection& operator=(const VarnConnection&) = delete;

  // The connector the session was made by, kept alive as long as the session.
  std::shared_ptr<driver::VarnConnector> connector;
  // The connector's configuration as it stood when the session was made, replies of its own
  // handshake included. Read without a lock: later sessions never change it.
  std::shared_ptr<const driver::ConnectorConfig> config =
      std::make_shared<const driver::ConnectorConfig>();
  // The protocol object and the wire state it negotiated; made when the connection is dialled.
  std::unique_ptr<protocol::Access> access;

  // Reported at startup.
  std::int64_t globalServerSeries = 0;

  // The server's version and what it decides (set together).
  std::string serverVersion;
  bool malini2 = true;
  bool execute2 = true;  // the newer execute request
  bool lobEmptyCompOrcl = false;

  // Reported at login.
  std::int32_t maxRowSize = 0;
  bool ddlAutoCommit = false;
  std::int32_t isoLevel = -1;  // unknown
  bool backSlashFlag = false;
  std::int32_t svrMode = -1;
  std::int32_t svrStat = -1;
  bool constParaOpt = false;  // literal constants in direct SQL go as parameters
  std::int16_t dbTimezone = 0;
  // The client zone a "set time zone" statement gave this session. Kept here rather than on the
  // connector, which every pooled session shares: one session's statement must not change how
  // the others read their times.
  std::optional<std::int16_t> localTimezone;
  bool newLobFlag = true;
  std::int16_t lifeTimeRemainder = 0;
  bool dscControl = false;  // the session is on a cluster's control node
  std::string instanceName;
  std::string schema;
  std::string lastLoginIp;
  std::string lastLoginTime;
  std::int32_t failedAttempts = 0;
  std::int32_t loginWarningId = 0;
  std::int32_t graceTimeRemainder = 0;
  std::string guid;
  std::string dbName;
  std::string standbyHost;
  std::int32_t standbyPort = 0;
  std::int32_t standbyCount = 0;
  std::int64_t sessionId = 0;
  // Session date patterns, empty until the server names one, and their language (the one current
  // at creation until the server changes it).
  types::DatePatterns datePatterns;

  // Session state kept by the client.
  bool readOnly = false;
  std::int32_t trxStatus = 0;
  bool trxFinish = true;
  bool autoCommit = true;  // copied from the connector

  // Cancellation. `closed` is final; `closeSignal` is raised exactly once, when it becomes true.
  std::atomic<bool> closed{false};
  // Why a watched context ended the session, if it did.
  std::optional<Error> canceled() const;
  void setCanceled(Error cause);

 private:
  mutable std::mutex canceledMu_;
  std::optional<Error> canceled_;
};

// Closes the session once: marks it closed and closes its socket; no message is sent. Safe from
// any thread while a request waits, which then fails on the closed socket.
void closeSession(VarnConnection& record);

// Takes what the startup and login replies reported; the login's server version, when it names
// one, is the later word.
void applyHandshake(VarnConnection& record, const protocol::HandshakeReply& reply);

// Session settings a statement changed, into the record.
void applySessionChanges(VarnConnection& record, const protocol::SessionChanges& changes);

// The settings value decoding and encoding take from a session and its configuration.
types::SessionSettings sessionSettings(const VarnConnection& record);

}  // namespace varn
