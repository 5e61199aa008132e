// The record of one server session, `VarnConnection`: the protocol object, the session state the
// startup and login replies reported, and the hand-over points of cancellation. The session's
// operations (driver/connection.h) and its statements build on this record.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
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
class VarnStatement;
}  // namespace driver

// What the latest execution on a session reported, for the routing that looks at it afterwards.
struct LastExecInfo {
  std::int16_t retSqlType = 0;
  bool hasResultSet = false;
  std::int64_t pageRows = 0;  // rows that came with the reply
};

// Its filterable head holds the chain every call on the connection, its statements and its rows
// goes through, built from the connector's settings when the record is made. Values that read
// through the session later (large objects) hold it weakly.
// What VarnConnection::connectorTimezone holds before any session changed the zone.
inline constexpr std::int32_t kNoZoneChange = std::numeric_limits<std::int32_t>::min();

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

  // Reported at startup and login, once, when the session opens.
  std::int64_t globalServerSeries = 0;
  protocol::ServerVersion server;
  protocol::LoginReply login;

  // Session state: as login reported it, then as statements change it.
  std::string schema;
  std::int32_t isoLevel = -1;  // unknown
  // Session date patterns, empty until the server names one, and their language (the one current
  // at creation until the server changes it).
  types::DatePatterns datePatterns;
  // The client zone a "set time zone" statement gave this session. Kept here rather than on the
  // connector, which every pooled session shares: one session's statement must not change how
  // the others read their times.
  std::optional<std::int16_t> localTimezone;
  // The zone the connector logs its later sessions in with, shared with it: a "set time zone" on
  // this session sets it, as it sets the connector's zone, while the sessions open already keep
  // reading their times as they did. Holds kNoZoneChange until a session changes it.
  std::shared_ptr<std::atomic<std::int32_t>> connectorTimezone;
  // A standby taken only because the last pass over the group accepted any mode: it gives way
  // to the primary at the first write it refuses as read-only (driver/connection.cpp).
  bool standbyInPlaceOfPrimary = false;
  // Session state kept by the client.
  bool readOnly = false;
  std::int32_t trxStatus = 0;
  bool trxFinish = true;
  bool autoCommit = true;  // copied from the connector
  // The session was replaced while outside auto-commit (see RUZE_TRANSACTION_LOST). Belongs to
  // the connection, not to a session: a replacement leaves it as it is.
  bool transactionLost = false;

  // Cancellation. `closed` is final; `closeSignal` is raised exactly once, when it becomes true.
  std::atomic<bool> closed{false};
  // Why a watched context ended the session, if it did.
  std::optional<Error> canceled() const;
  void setCanceled(Error cause);

  // The open statements by server handle: a replaced session gives each a handle again.
  std::map<std::int32_t, driver::VarnStatement*> stmtMap;
  LastExecInfo lastExecInfo;

 private:
  friend void takeOverSession(VarnConnection& into, VarnConnection& from);
  mutable std::mutex canceledMu_;
  std::optional<Error> canceled_;
};

// Closes the session once: marks it closed and closes its socket; no message is sent. Safe from
// any thread while a request waits, which then fails on the closed socket.
void closeSession(VarnConnection& record);

// Session replacement: `into` takes over the protocol object, the configuration and every session
// field of `from`, a session just opened by the same connector, and is open again. It keeps what
// belongs to the connection object: its connector, filter chain and records, object id and
// statements.
void takeOverSession(VarnConnection& into, VarnConnection& from);

// Takes what the startup and login replies reported; the login's server version, when it names
// one, is the later word.
void applyHandshake(VarnConnection& record, const protocol::HandshakeReply& reply);

// Session settings a statement changed, into the record.
void applySessionChanges(VarnConnection& record, const protocol::SessionChanges& changes);

// The settings value decoding and encoding take from a session and its configuration.
types::SessionSettings sessionSettings(const VarnConnection& record);

}  // namespace varn
