// What each filter keeps about the object it wraps. A connection's statements, results and rows
// share the connection's logging and read/write records; each has a statistics record of its own
// (its SQL, its timings) that points at its connection's. Only the connection has a reconnection
// record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace varn {
struct VarnConnection;
}

namespace varn::driver {

class RwCounter;
class VarnConn;

namespace observe {
struct ConnectionStat;
struct SqlStat;
}  // namespace observe

// Logging state.
struct LogInfo {
  std::int64_t lastExecuteStartNano = 0;
};

// Statistics state. Times are nanoseconds since the Unix epoch.
struct StatInfo {
  // A record for an object made by the owner of `parent`: it shares the parent's endpoint record
  // and connection.
  static std::shared_ptr<StatInfo> childOf(const std::shared_ptr<StatInfo>& parent);

  std::int64_t constructNano = 0;
  std::shared_ptr<observe::ConnectionStat> connStat;
  // The connection's record; null on the connection's own.
  std::shared_ptr<StatInfo> connection;
  // On a connection's record: statements prepared on it and not yet closed.
  std::int64_t openStatements = 0;
  std::int64_t lastExecuteStartNano = 0;
  std::int64_t lastExecuteTimeNano = 0;
  std::int64_t lastExecuteType = 0;
  bool firstResultSet = false;
  std::string lastExecuteSql;
  std::shared_ptr<observe::SqlStat> sqlStat;
  std::string sql;
  std::int64_t cursorIndex = 0;
  std::int64_t closeCount = 0;
  std::int64_t readStringLength = 0;
  std::int64_t readBytesLength = 0;
  std::int64_t openInputStreamCount = 0;
  std::int64_t openReaderCount = 0;

  // Stores the current time.
  void setConstructNano();
  // The connection's record: this one for a connection.
  StatInfo& connectionInfo() { return connection ? *connection : *this; }
};

// Reconnection state: when the cluster's endpoints were last checked (monotonicMillis()).
struct RecoverInfo {
  std::int64_t checkEpRecoverTs = 0;
};

// Read/write separation state, shared by the connection, its statements and rows.
struct RwInfo {
  std::int64_t distribute = 0;  // the current transaction went to the standby
  std::shared_ptr<RwCounter> rwCounter;
  // The standby session, or none.
  std::shared_ptr<VarnConn> connStandby;
  // The session the current call runs on.
  VarnConnection* connCurrent = nullptr;
  std::int64_t tryRecoverTs = 0;  // monotonicMillis() of the last attempt to win a standby back
  bool readOnly = true;           // the statement last prepared only reads
};

}  // namespace varn::driver
