// The server catalogue a fresh varnlite shows: the views and routines clients and the probe query
// (DBA_TABLES, DBA_DATA_FILES, DBA_FREE_SPACE, V$DATAFILE, V$TABLESPACE, V$VARN_INI, V$PARAMETER,
// V$SESSIONS, V$SESSION, DUAL, CASE_SENSITIVE(), SF_GET_UNICODE_FLAG(), NVL()), and the views of
// this server's place among its peers (V$INSTANCE, V$ARCH_STATUS, V$VARN_MAL_INI,
// V$MAL_LINK_STATUS, V$DSC_EP_INFO, V$DCR_GROUP, V$DCR_EP).
//
// The data dictionary (data_dictionary.h) reads the live schema; with the demo catalogue the
// probe's storage views are plain tables of fixed rows instead, which tests change with ordinary
// SQL (an old analysis time, a tablespace without free space...). The parameter views are rewritten
// from the settings at every start; the session views read the live sessions at query time. The
// peer views are temporary views of each connection, made from this process's settings: a primary
// and its standbys may share one database file and still each show who they are.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "varn/result.h"

namespace varn::server {

struct PeerEndpoint {
  std::string host;
  int port = 0;
  bool ok = true;
};

struct CatalogueSettings {
  bool caseSensitive = true;
  int encodingNumber = 1;  // 0 GB18030, 1 UTF-8, 2 EUC-KR
  int maxSessions = 100;
  int dbTimeZoneMinutes = 480;
  std::string defaultTablespace = "PELTRAN5";
  std::string instanceName = "VARNLITE";
  std::string dbName = "VARNLITE";
  std::string serverVersion = "8.1.3.162";
  std::string serverMode = "NORMAL";  // NORMAL, PRIMARY or STANDBY
  std::string serverStatus = "OPEN";  // MOUNT, OPEN or SUSPEND
  std::int64_t oguid = 453331;
  std::vector<PeerEndpoint> standbys;
  std::vector<PeerEndpoint> clusterEndpoints;
  // A standby: its sessions only read, and it leaves an existing database as it finds it.
  bool readOnly = false;
  // The demo's fixed rows in DBA_TABLES, DBA_DATA_FILES, DBA_FREE_SPACE, V$TABLESPACE and
  // V$DATAFILE, as tables, in place of the live views (made only with a new database).
  bool demoCatalogue = false;
  // The accounts DBA_USERS lists; empty: SYSDBA alone.
  std::vector<std::string> accounts;
  // When the server started, for V$INSTANCE.START_TIME.
  std::chrono::system_clock::time_point startTime = std::chrono::system_clock::now();
};

struct LiveSession {
  std::uint64_t id = 0;
  std::string user;  // empty before login
  std::string clientHost;
  int clientPort = 0;
  std::string state;
  std::chrono::system_clock::time_point created;
  std::string sqlText;  // the current or last statement, IDENTIFIED BY literals masked
  std::optional<std::chrono::system_clock::time_point> lastReceived;  // its start
  std::uint64_t transactionId = 0;  // non-zero while a transaction is open
};

using LiveSessionSource = std::function<std::vector<LiveSession>()>;

// Creates the catalogue tables with their seed rows unless the database has them already, then
// rewrites the parameter rows from `settings` (not on a read-only server's existing database).
// True when the seed was made now.
Result<bool> seedCatalogue(sqlite3* db, const CatalogueSettings& settings);

// Registers the catalogue's routines and the live-session table on one connection. Both pointers
// must outlive the connection.
Status installCatalogueRoutines(sqlite3* db, const CatalogueSettings* settings,
                                const LiveSessionSource* sessions);

}  // namespace varn::server
