// Every configurable field of a connector with its built-in default, and the reading of a merged
// property bag into those fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/config/endpoint.h"
#include "driver/config/properties.h"
#include "varn/result.h"

namespace varn::driver {

inline constexpr std::int32_t kMaxInt = 2147483647;

struct ConnectorConfig {
  ConnectorConfig();  // fills localTimezone from the machine's current offset

  std::string url;  // the DSN text, password included: never log or show it
  std::string host;
  std::int32_t port = kDefaultPort;
  std::string user = "SYSDBA";
  std::string password;
  std::string dialName;
  bool rwStandby = false;
  std::int32_t compress = 0;
  std::int32_t compressID = 0;
  bool enRsCache = false;
  std::int32_t localTimezone = 0;  // minutes east of UTC
  std::int32_t rsCacheSize = 20;
  std::int32_t rsRefreshFreq = 10;
  std::int32_t loginMode = 4;
  std::int32_t loginStatus = 0;
  bool loginDscCtrl = false;
  std::int32_t switchTimes = 1;
  std::int32_t switchInterval = 200;  // milliseconds
  std::int32_t epSelector = 0;
  bool loginEncrypt = true;
  std::string loginCertificate;
  // What the login must travel over (secureMode): whatever the server offers, TLS or an
  // enciphered login, or TLS alone.
  enum class SecureMode { kPrefer, kRequire, kTls };
  SecureMode secureMode = SecureMode::kPrefer;
  bool dec2Double = false;
  std::int32_t rwSeparate = 0;
  bool rwAutoDistribute = true;
  std::int32_t rwPercent = 25;
  bool rwHA = false;
  std::int32_t rwStandbyRecoverTime = 1000;  // milliseconds
  bool rwIgnoreSql = false;
  std::int32_t doSwitch = 1;
  bool driverReconnect = false;
  std::int32_t cluster = 0;
  std::string cipherPath;
  std::int32_t compatibleMode = 0;
  std::vector<std::string> keyWords;
  std::string appName;
  std::string osName = "linux";
  bool mppLocal = false;
  std::int32_t socketTimeout = 0;      // seconds any one read or write may take; 0 is no limit
  std::int32_t connectTimeout = 5000;  // milliseconds a TCP dial may take; 0 is no limit
  std::int32_t sessionTimeout = 0;
  std::int32_t osAuthType = 0;
  bool continueBatchOnError = false;
  std::int32_t batchAllowMaxErrors = 0;
  bool escapeProcess = false;
  bool autoCommit = true;
  std::int32_t maxRows = 0;
  std::int32_t rowPrefetch = 10;
  std::int32_t bufPrefetch = 0;
  std::int32_t lobMode = 1;
  std::int32_t stmtPoolMaxSize = 15;
  bool alwayseAllowCommit = true;
  std::int32_t batchType = 1;
  bool batchNotOnCall = false;
  bool isBdtaRS = false;
  std::string sslFilesPath;
  std::string sslCertPath;
  std::string sslKeyPath;
  std::string kerberosLoginConfPath;
  std::string uKeyName;
  std::string uKeyPin;
  std::string svcConfPath;
  std::int32_t columnNameCase = 0;  // 1 upper, 2 lower
  std::string schema;
  std::string catalog;
  std::int32_t logLevel = 0;
  std::string logDir;
  std::int32_t logBufferSize = 32768;
  std::int32_t logFlushFreq = 10;
  std::int32_t logFlushQueueSize = 100;
  bool statEnable = false;
  std::string statDir;
  std::int32_t statFlushFreq = 3;
  std::int32_t statHighFreqSqlCount = 100;
  std::int32_t statSlowSqlCount = 100;
  std::int32_t statSqlMaxCount = 100000;
  std::int32_t statSqlRemoveMode = 0;
  std::vector<std::string> serverOption;
  bool clobToBytes = false;

  // Fixed, no property sets them.
  bool newClientType = false;
  std::string charCode;  // overrides the session character set when set
  bool caseSensitive = true;

  // Reads every property of `props` into the fields, each reader defaulting to the field's current
  // value, and publishes the language and the log and statistics settings process-wide. An empty
  // bag changes nothing. Fails only with RUZE_OSAUTH_ERROR.
  Status setAttributes(const Properties& props);
};

// The special readers; `current` is what an absent or unrecognised value leaves.
std::int32_t parseLogLevel(const Properties& props);
std::int32_t parseOsAuthType(const Properties& props, std::int32_t current);
std::int32_t parseCompatibleMode(const Properties& props, std::int32_t current);
std::int32_t parseStatSqlRemoveMode(const Properties& props, std::int32_t current);
std::int32_t parseCluster(const Properties& props);
std::vector<std::string> parseServerOption(const Properties& props,
                                           std::vector<std::string> current);

// Replaces `origin` by the target of the first rule "(from,to)" in `rules` whose `from` equals it
// exactly; returns `origin` when none does.
std::string remap(std::string_view origin, std::string_view rules);

}  // namespace varn::driver
