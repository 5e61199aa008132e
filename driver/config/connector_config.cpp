/*
 * Turns a set of text properties into the typed fields of a ConnectorConfig. setAttributes drives
 * the work: it mostly reads a key with the field's present value as the fallback, so a key that is
 * not given leaves the field alone and one call can build on another. Settings that take words go
 * through the parse functions, which compare them without regard to case. The cluster, log and
 * most statistics settings break the pattern and fall back to fixed defaults, and the log and
 * statistics group is also published for the whole process. The order of the reads matters where
 * one key supplies the fallback of another. remap stands apart: it translates a single name by a
 * list of rules.
 */
#include "driver/config/connector_config.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "driver/config/process_settings.h"
#include "driver/errors.h"
#include "driver/i18n/catalogue.h"
#include "driver/util/strings.h"

namespace varn::driver {
namespace {

// An empty string or one with a sign is not all digits, so "-1" is looked up as a word instead of
// being range-checked. The cast is needed because isdigit is undefined for negative char values.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// Minutes east of UTC at this moment, daylight saving included: an offset of 28800 seconds gives
// 480. Falls back to 0 (UTC) when the local time cannot be had.
std::int32_t localOffsetMinutes() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff / 60);
}

// A directory setting ends in "/" so that file names can be appended to it.
std::string directory(const Properties& props, std::string_view key, std::string_view fallback) {
  std::string dir = props.getTrimString(key, fallback);
  // An empty setting stays empty; appending the slash to it would name the root directory.
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string joinPath(std::string_view dir, std::string_view file) {
  // Purely textual, with no look at the disk: "/etc/a/../b" and "client-key.pem" give
  // "/etc/b/client-key.pem", whether or not that file exists.
  return (std::filesystem::path(dir) / file).lexically_normal().string();
}

// A special property: digits give a number in [min, max] (else `numberDefault`), a word is looked
// up in `names` (any case), and an unknown word leaves `current`.
struct Name {
  std::string_view word;
  std::int32_t value;
};
std::int32_t numberOrName(const Properties& props, std::string_view key, std::int32_t current,
                          std::int32_t numberDefault, std::int32_t min, std::int32_t max,
                          std::initializer_list<Name> names) {
  std::string value = props.getString(key, "");
  if (value.empty()) return current;
  if (allDigits(value)) return props.getInt(key, numberDefault, min, max);
  for (const Name& n : names) {
    if (equalsIgnoreCase(value, n.word)) return n.value;
  }
  return current;
}

}  // namespace

// These defaults depend on the machine and the process, so they are taken when the object is
// built. The two directories are passed through directory() only once setAttributes runs with some
// properties.
ConnectorConfig::ConnectorConfig() : localTimezone(localOffsetMinutes()) {
  logDir = startDirectory();
  statDir = startDirectory();
}

// Takes no current level: a missing or unknown value means 0, off. As a number 9 is out of range
// and gives 0, while the word "all" gives 9.
std::int32_t parseLogLevel(const Properties& props) {
  std::string value = props.getString("logLevel", "");
  if (value.empty()) return 0;
  // Levels above 4 are reachable only by name.
  if (allDigits(value)) return props.getInt("logLevel", 0, 0, 4);
  for (Name n : {Name{"debug", 5}, Name{"info", 4}, Name{"sql", 3}, Name{"warn", 2},
                 Name{"error", 1}, Name{"off", 0}, Name{"all", 9}}) {
    if (equalsIgnoreCase(value, n.word)) return n.value;
  }
  return 0;
}

// The present value serves both as the fallback for an unknown word and as the default for a
// number out of range, so "7" changes nothing.
std::int32_t parseOsAuthType(const Properties& props, std::int32_t current) {
  return numberOrName(
      props, "osAuthType", current, current, 0, 4,
      {{"ON", 0}, {"SYSDBA", 1}, {"SYSSSO", 2}, {"SYSAUDITOR", 3}, {"AUTO", 4}, {"OFF", 0}});
}

// Mode 0 has no word and can be asked for only by number; an unknown word keeps the present mode.
std::int32_t parseCompatibleMode(const Properties& props, std::int32_t current) {
  return numberOrName(props, "compatibleMode", current, current, 0, 2,
                      {{"oracle", 1}, {"mysql", 2}});
}

// The two fallbacks differ: an unknown word keeps the present mode, while a number outside 1 to 2
// gives 0, the value of "latest".
std::int32_t parseStatSqlRemoveMode(const Properties& props, std::int32_t current) {
  return numberOrName(props, "statSqlRemoveMode", current, 0, 1, 2,
                      {{"oldest", 1}, {"eldest", 1}, {"latest", 0}});
}

// Accepts words only, so "3" gives 0 just as a missing key does. There is no current value to
// keep: a call without the key sets the cluster back to 0.
std::int32_t parseCluster(const Properties& props) {
  std::string value = props.getTrimString("cluster", "");
  for (Name n : {Name{"DSC", 3}, Name{"RW", 1}, Name{"DW", 2}, Name{"MPP", 4}}) {
    if (equalsIgnoreCase(value, n.word)) return n.value;
  }
  return 0;
}

// A non-empty value replaces the whole list instead of adding to it. "{a=1,b=2}" and "a=1,b=2"
// both give the two items "a=1" and "b=2".
std::vector<std::string> parseServerOption(const Properties& props,
                                           std::vector<std::string> current) {
  std::string value = props.getString("serverOption", "");
  if (value.empty()) return current;
  // A view into `value`, which must stay alive until the items have been copied into strings
  // below.
  std::string_view rest = value;
  if (rest.size() >= 2 && rest.front() == '{' && rest.back() == '}') {
    rest = rest.substr(1, rest.size() - 2);
    if (!rest.empty() && rest.back() == '}') rest.remove_suffix(1);
  }
  std::vector<std::string> options;
  for (std::string_view item : split(rest, ',')) options.emplace_back(item);
  return options;
}

// Rules are written "(from,to)(from,to)". The first match wins and its result is not mapped again:
// "A" under "(A,B)(B,C)" becomes "B". The comparison is case-sensitive, and a name without a rule
// comes back unchanged.
std::string remap(std::string_view origin, std::string_view rules) {
  if (origin.empty() || rules.empty()) return std::string(origin);
  static const RE2 kRule(R"((\(.*?,.*?\)))");
  re2::StringPiece input(rules.data(), rules.size());
  std::string rule;
  // Each match moves `input` past the rule just read, which is what ends the loop.
  while (RE2::FindAndConsume(&input, kRule, &rule)) {
    // Drops the parentheses before splitting at commas. Spaces around the parts are trimmed, and a
    // third part is ignored: "(A, B, C)" maps A to B.
    auto pieces = split(trim(std::string_view(rule).substr(1, rule.size() - 2)), ',');
    if (pieces.size() >= 2 && trim(pieces[0]) == origin) return std::string(trim(pieces[1]));
  }
  return std::string(origin);
}

namespace {

// Read strictly, unlike the other settings: a misspelt demand for protection taken as "prefer"
// would be the very downgrade it is there to stop.
Result<ConnectorConfig::SecureMode> secureModeOf(std::string_view text) {
  const std::string mode = toLower(text);
  if (mode == "prefer") return ConnectorConfig::SecureMode::kPrefer;
  if (mode == "require") return ConnectorConfig::SecureMode::kRequire;
  if (mode == "tls") return ConnectorConfig::SecureMode::kTls;
  return errors::DSN_INVALID_FORMAT.raise("\tsecureMode must be prefer, require or tls");
}

}  // namespace

// Fields are assigned as they are read, so an error return leaves the object partly updated.
Status ConnectorConfig::setAttributes(const Properties& props) {
  // Without this return an empty set would still reset the cluster and the process-wide log and
  // statistics settings to their defaults.
  if (props.empty()) return okStatus();

  url = props.getTrimString("url", url);
  host = props.getTrimString("host", host);
  port = props.getInt("port", port, 0, 65535);
  user = props.getString("user", user);
  password = props.getString("password", password);
  dialName = props.getString("dialName", dialName);
  rwStandby = props.getBool("rwStandby", rwStandby);
  // Read first so that its 2 becomes the fallback for "compress": isCompress=true alone gives 2,
  // together with compress=1 it gives 1.
  if (props.getBool("isCompress", false)) compress = 2;
  compress = props.getInt("compress", compress, 0, 2);
  compressID = props.getInt("compressId", compressID, 0, 1);
  enRsCache = props.getBool("enRsCache", enRsCache);
  // In minutes, from -12:59 to +14:00.
  localTimezone = props.getInt("timeZone", localTimezone, -779, 840);
  rsCacheSize = props.getInt("rsCacheSize", rsCacheSize, 0, kMaxInt);
  rsRefreshFreq = props.getInt("rsRefreshFreq", rsRefreshFreq, 0, kMaxInt);
  loginMode = props.getInt("loginMode", loginMode, 0, 4);
  loginStatus = props.getInt("loginStatus", loginStatus, 0, kMaxInt);
  loginDscCtrl = props.getBool("loginDscCtrl", loginDscCtrl);
  switchTimes = props.getInt("switchTimes", switchTimes, 0, kMaxInt);
  switchInterval = props.getInt("switchInterval", switchInterval, 0, kMaxInt);
  epSelector = props.getInt("epSelector", epSelector, 0, 1);
  loginEncrypt = props.getBool("loginEncrypt", loginEncrypt);
  loginCertificate = props.getTrimString("loginCertificate", loginCertificate);
  // An absent or blank value keeps the present mode; passed on, it would be refused as an unknown
  // word.
  if (const std::string mode = props.getTrimString("secureMode", ""); !mode.empty()) {
    VARN_ASSIGN_OR_RETURN(secureMode, secureModeOf(mode));
  }
  dec2Double = props.getBool("dec2double", dec2Double);
  // No field keeps the language; the call is made for its effect in the i18n code.
  i18n::parseLanguage(props.getString("language", ""));
  rwSeparate = props.getInt("rwSeparate", rwSeparate, 0, 5);
  rwAutoDistribute = props.getBool("rwAutoDistribute", rwAutoDistribute);
  rwPercent = props.getInt("rwPercent", rwPercent, 0, 100);
  rwHA = props.getBool("rwHA", rwHA);
  rwStandbyRecoverTime = props.getInt("rwStandbyRecoverTime", rwStandbyRecoverTime, 0, kMaxInt);
  rwIgnoreSql = props.getBool("rwIgnoreSql", rwIgnoreSql);
  doSwitch = props.getInt("doSwitch", doSwitch, 0, 2);
  driverReconnect = props.getBool("driverReconnect", driverReconnect);
  cluster = parseCluster(props);
  cipherPath = props.getTrimString("cipherPath", cipherPath);
  // A shorthand that an explicit compatibleMode overrides: comOra=true with compatibleMode=mysql
  // ends as 2.
  if (props.getBool("comOra", false)) compatibleMode = 1;
  compatibleMode = parseCompatibleMode(props, compatibleMode);
  keyWords = props.getStringArray("keywords", keyWords);
  appName = props.getTrimString("appName", appName);
  osName = props.getTrimString("osName", osName);
  mppLocal = props.getBool("mppLocal", mppLocal);
  socketTimeout = props.getInt("socketTimeout", socketTimeout, 0, kMaxInt);
  connectTimeout = props.getInt("connectTimeout", connectTimeout, 0, kMaxInt);
  sessionTimeout = props.getInt("sessionTimeout", sessionTimeout, 0, kMaxInt);

  osAuthType = parseOsAuthType(props, osAuthType);
  // The default user can be filled in only once osAuthType is known, since any user name is
  // refused under operating-system authentication.
  if (osAuthType == 0 && user.empty()) user = "SYSDBA";
  if (osAuthType != 0) {
    // Operating-system authentication names the user itself; a user given as well is ambiguous.
    if (!user.empty()) return errors::RUZE_OSAUTH_ERROR.raise();
    const char* osUser = std::getenv("user");
    user = osUser != nullptr ? osUser : "";
    // Unlike a user name, a password given as well is dropped without an error.
    password.clear();
  }

  continueBatchOnError = props.getBool("continueBatchOnError", continueBatchOnError);
  batchAllowMaxErrors = props.getInt("batchAllowMaxErrors", batchAllowMaxErrors, 0, kMaxInt);
  escapeProcess = props.getBool("escapeProcess", escapeProcess);
  autoCommit = props.getBool("autoCommit", autoCommit);
  maxRows = props.getInt("maxRows", maxRows, 0, kMaxInt);
  rowPrefetch = props.getInt("rowPrefetch", rowPrefetch, 0, kMaxInt);
  bufPrefetch = props.getInt("bufPrefetch", bufPrefetch, 32, 65536);
  lobMode = props.getInt("LobMode", lobMode, 1, 2);
  stmtPoolMaxSize = props.getInt("StmtPoolSize", stmtPoolMaxSize, 0, kMaxInt);
  alwayseAllowCommit = props.getBool("AlwayseAllowCommit", alwayseAllowCommit);
  batchType = props.getInt("batchType", batchType, 1, 2);
  batchNotOnCall = props.getBool("batchNotOnCall", batchNotOnCall);
  isBdtaRS = props.getBool("isBdtaRS", isBdtaRS);
  sslFilesPath = props.getTrimString("sslFilesPath", sslFilesPath);
  sslCertPath = props.getTrimString("sslCertPath", sslCertPath);
  // An explicit path wins; the standard file name under sslFilesPath is used only when there is
  // none. The key file below follows the same rule.
  if (sslCertPath.empty() && !sslFilesPath.empty()) {
    sslCertPath = joinPath(sslFilesPath, "client-cert.pem");
  }
  sslKeyPath = props.getTrimString("sslKeyPath", sslKeyPath);
  if (sslKeyPath.empty() && !sslFilesPath.empty()) {
    sslKeyPath = joinPath(sslFilesPath, "client-key.pem");
  }
  kerberosLoginConfPath = props.getTrimString("kerberosLoginConfPath", kerberosLoginConfPath);
  uKeyName = props.getTrimString("uKeyName", uKeyName);
  uKeyPin = props.getTrimString("uKeyPin", uKeyPin);
  svcConfPath = props.getString("confPath", svcConfPath);
  // The word in columnNameCase is applied last and wins over this switch: "lower" gives 2 even
  // with columnNameUpperCase=true. Other words change nothing.
  if (props.getBool("columnNameUpperCase", false)) columnNameCase = 1;
  std::string nameCase = props.getString("columnNameCase", "");
  if (equalsIgnoreCase(nameCase, "upper")) columnNameCase = 1;
  if (equalsIgnoreCase(nameCase, "lower")) columnNameCase = 2;
  schema = props.getTrimString("schema", schema);
  catalog = props.getTrimString("catalog", catalog);

  // Log and statistics settings read against their fixed defaults and are shared process-wide.
  ObservabilitySettings shared;
  // Each chained assignment gives this object and `shared` the same value. A later call without
  // logLevel goes back to 0, even if an earlier one chose "sql".
  shared.logLevel = logLevel = parseLogLevel(props);
  shared.logDir = logDir = directory(props, "logDir", startDirectory());
  shared.logBufferSize = logBufferSize = props.getInt("logBufferSize", 32768, 1, kMaxInt);
  shared.logFlushFreq = logFlushFreq = props.getInt("logFlushFreq", 10, 1, kMaxInt);
  shared.logFlushQueueSize = logFlushQueueSize =
      props.getInt("logFlusherQueueSize", 100, 1, kMaxInt);
  shared.statEnable = statEnable = props.getBool("statEnable", false);
  shared.statDir = statDir = directory(props, "statDir", startDirectory());
  shared.statFlushFreq = statFlushFreq = props.getInt("statFlushFreq", 3, 1, kMaxInt);
  shared.statHighFreqSqlCount = statHighFreqSqlCount =
      props.getInt("statHighFreqSqlCount", 100, 0, 1000);
  shared.statSlowSqlCount = statSlowSqlCount = props.getInt("statSlowSqlCount", 100, 0, 1000);
  shared.statSqlMaxCount = statSqlMaxCount = props.getInt("statSqlMaxCount", 100000, 0, 100000);
  // Published in one piece after every error return, so a failed call leaves the process's
  // settings as they were. Among successful calls the last one decides for all connectors.
  setObservabilitySettings(std::move(shared));
  // Not copied into `shared`, and read against the present value.
  statSqlRemoveMode = parseStatSqlRemoveMode(props, statSqlRemoveMode);

  // The list is moved in and, when the key is absent, handed back unchanged without a copy.
  serverOption = parseServerOption(props, std::move(serverOption));
  clobToBytes = props.getBool("clobToBytes", clobToBytes);
  return okStatus();
}

}  // namespace varn::driver
