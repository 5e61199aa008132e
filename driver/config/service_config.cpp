/*
 * Reads the service file into a bag of global settings and a map of named groups. A line loses its
 * comment and is then tried as a section header, a known setting and finally a group definition. A
 * section header decides where the settings after it go, so line order matters: a group must be
 * defined before its section. The mutex guards the map of groups, not the settings inside a group
 * or the global bag.
 */
#include "driver/config/service_config.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "driver/i18n/catalogue.h"
#include "driver/util/strings.h"

namespace varn::driver {
namespace {

// Two file keys may name one property, such as SWITCH_TIME and SWITCH_TIMES; the later line in the
// file then wins. File keys are upper case because the search compares them with an upper-cased
// key.
struct FileKey {
  std::string_view fileKey;
  std::string_view property;
};

// File keys and the property each one sets.
constexpr std::array<FileKey, 70> kFileKeys{{
    {"ADDRESS_REMAP", "addressRemap"},
    {"ALWAYS_ALLOW_COMMIT", "AlwayseAllowCommit"},
    {"APP_NAME", "appName"},
    {"AUTO_COMMIT", "autoCommit"},
    {"BATCH_ALLOW_MAX_ERRORS", "batchAllowMaxErrors"},
    {"BATCH_CONTINUE_ON_ERROR", "continueBatchOnError"},
    {"CONTINUE_BATCH_ON_ERROR", "continueBatchOnError"},
    {"BATCH_NOT_ON_CALL", "batchNotOnCall"},
    {"BATCH_TYPE", "batchType"},
    {"BUF_PREFETCH", "bufPrefetch"},
    {"CIPHER_PATH", "cipherPath"},
    {"CLUSTER", "cluster"},
    {"COLUMN_NAME_UPPER_CASE", "columnNameUpperCase"},
    {"COLUMN_NAME_CASE", "columnNameCase"},
    {"COMPATIBLE_MODE", "compatibleMode"},
    {"COMPRESS", "compress"},
    {"COMPRESS_MSG", "compress"},
    {"COMPRESS_ID", "compressId"},
    {"CONNECT_TIMEOUT", "connectTimeout"},
    {"DO_SWITCH", "doSwitch"},
    {"AUTO_RECONNECT", "doSwitch"},
    {"ENABLE_RS_CACHE", "enRsCache"},
    {"EP_SELECTION", "epSelector"},
    {"ESCAPE_PROCESS", "escapeProcess"},
    {"IS_BDTA_RS", "isBdtaRS"},
    {"KEY_WORDS", "keywords"},
    {"KEYWORDS", "keywords"},
    {"LANGUAGE", "language"},
    {"LOB_MODE", "LobMode"},
    {"LOG_BUFFER_SIZE", "logBufferSize"},
    {"LOG_DIR", "logDir"},
    {"LOG_FLUSH_FREQ", "logFlushFreq"},
    {"LOG_FLUSHER_QUEUESIZE", "logFlusherQueueSize"},
    {"LOG_LEVEL", "logLevel"},
    {"LOGIN_DSC_CTRL", "loginDscCtrl"},
    {"LOGIN_ENCRYPT", "loginEncrypt"},
    {"LOGIN_MODE", "loginMode"},
    {"LOGIN_STATUS", "loginStatus"},
    {"MAX_ROWS", "maxRows"},
    {"MPP_LOCAL", "mppLocal"},
    {"OS_NAME", "osName"},
    {"RS_CACHE_SIZE", "rsCacheSize"},
    {"RS_REFRESH_FREQ", "rsRefreshFreq"},
    {"RW_HA", "rwHA"},
    {"RW_IGNORE_SQL", "rwIgnoreSql"},
    {"RW_PERCENT", "rwPercent"},
    {"RW_SEPARATE", "rwSeparate"},
    {"RW_STANDBY_RECOVER_TIME", "rwStandbyRecoverTime"},
    {"SCHEMA", "schema"},
    {"CATALOG", "catalog"},
    {"SESS_ENCODE", "sessEncode"},
    {"SESSION_TIMEOUT", "sessionTimeout"},
    {"SOCKET_TIMEOUT", "socketTimeout"},
    {"SSL_CERT_PATH", "sslCertPath"},
    {"SSL_FILES_PATH", "sslFilesPath"},
    {"SSL_KEY_PATH", "sslKeyPath"},
    {"STAT_DIR", "statDir"},
    {"STAT_ENABLE", "statEnable"},
    {"STAT_FLUSH_FREQ", "statFlushFreq"},
    {"STAT_HIGH_FREQ_SQL_COUNT", "statHighFreqSqlCount"},
    {"STAT_SLOW_SQL_COUNT", "statSlowSqlCount"},
    {"STAT_SQL_MAX_COUNT", "statSqlMaxCount"},
    {"STAT_SQL_REMOVE_MODE", "statSqlRemoveMode"},
    {"SWITCH_INTERVAL", "switchInterval"},
    {"SWITCH_TIME", "switchTimes"},
    {"SWITCH_TIMES", "switchTimes"},
    {"TIME_ZONE", "timeZone"},
    {"USER_REMAP", "userRemap"},
    {"SERVER_OPTION", "serverOption"},
    {"CLOB_TO_BYTES", "clobToBytes"},
}};

}  // namespace

std::string_view unwrapParentheses(std::string_view value) {
  // One pair goes per call, so "((a))" gives "(a)". The length test comes first because front and
  // back need a non-empty text.
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
    return trim(value.substr(1, value.size() - 2));
  }
  return value;
}

void setDriverAttributes(const Properties& global) {
  i18n::parseLanguage(global.getString("language", "cn"));
}

std::string serviceFilePath(std::string_view svcConfPath) {
  if (!svcConfPath.empty()) return std::string(svcConfPath);
  const char* env = std::getenv(std::string(kServiceFileEnv).c_str());
  if (env != nullptr && *env != '\0') return env;
  return std::string(kDefaultServiceFile);
}

bool isSupportedCharset(std::string_view name) {
  for (std::string_view charset : {"UTF-8", "GB18030", "EUC-KR", "BIG5"}) {
    if (equalsIgnoreCase(name, charset)) return true;
  }
  return false;
}

bool setServerGroupProperties(Properties& bag, std::string_view key, std::string_view value) {
  const std::string upper = toUpper(key);
  for (const FileKey& k : kFileKeys) {
    if (k.fileKey != upper) continue;
    if (upper == "ADDRESS_REMAP" || upper == "USER_REMAP") {
      // Each line adds one rule, so several lines build a list tried in file order.
      std::string rules = bag.find(k.property).value_or("");
      // Unwrapping before wrapping gives each rule exactly one pair, whether or not the caller
      // removed it: "a,b" and "(a,b)" both append "(a,b)", and a following "c,d" makes
      // "(a,b)(c,d)".
      rules.append("(").append(unwrapParentheses(value)).append(")");
      bag.set(k.property, std::move(rules));
    } else if (upper == "SESS_ENCODE") {
      // An unsupported character set leaves the bag as it was but still returns true; otherwise
      // read would take the line for a group definition.
      if (isSupportedCharset(value)) bag.set(k.property, std::string(value));
    } else {
      bag.set(k.property, std::string(value));
      if (upper == "TIME_ZONE") bag.set("localTimezone", std::string(value));
    }
    return true;
  }
  return false;
}

std::shared_ptr<epGroup> ServiceConfig::findGroup(std::string_view name) const {
  std::lock_guard lock(groupsMu_);
  auto it = groups_.find(toLower(name));
  // The caller shares ownership, so its group stays usable after a later read replaces the map's
  // entry.
  return it == groups_.end() ? nullptr : it->second;
}

void ServiceConfig::load(const std::string& path) {
  // A device or a pipe named as the file would feed an endless line or block the build forever.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  std::ifstream file(path);
  if (file.is_open()) read(file);
}

void ServiceConfig::read(std::istream& in) {
  // Where settings go: the global part, a known group's section, or nowhere (a section naming a
  // group the file has not defined, whose settings must not leak into another target).
  Properties* target = &global_;
  std::shared_ptr<epGroup> targetGroup;

  std::string raw;
  while (std::getline(in, raw)) {
    std::string_view line = raw;
    // The cut falls at the first "#" anywhere in the line, so a value cannot contain one.
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;

    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      targetGroup = findGroup(line.substr(1, line.size() - 2));
      // target points into the group, and targetGroup keeps that group alive: a later line may
      // redefine the same name and drop the map's reference while settings still go to the old
      // object.
      target = targetGroup ? &targetGroup->props : nullptr;
      continue;
    }

    auto eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = unwrapParentheses(trim(line.substr(eq + 1)));
    // An empty value, "()" included, is skipped, so a line cannot clear an earlier setting.
    if (key.empty() || value.empty()) continue;

    Properties scratch;  // file keys inside an unknown section are consumed and dropped
    if (setServerGroupProperties(target != nullptr ? *target : scratch, key, value)) continue;

    // Any other key defines a group, wherever the line stands; it starts from the global settings
    // read so far.
    auto group = parseServerName(toLower(key), value);
    // This is a copy: a global setting read later does not change the group. The current section
    // stays in force too, so settings after this line do not go to the new group unless a section
    // names it.
    group->props.setProperties(global_);
    // The lock covers just the insertion, because findGroup takes the same mutex earlier in the
    // loop.
    std::lock_guard lock(groupsMu_);
    groups_.insert_or_assign(group->name, std::move(group));
  }
}

}  // namespace varn::driver
