// The service configuration file: machine-wide driver settings and named server groups, each group
// with its own settings. It is read again at every connector build.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "driver/config/endpoint.h"
#include "driver/config/properties.h"

namespace varn::driver {

inline constexpr std::string_view kServiceFileEnv = "VARN_SVC_PATH";
inline constexpr std::string_view kDefaultServiceFile = "/etc/varn_svc.conf";

// The file to read: `svcConfPath` when non-empty, else $VARN_SVC_PATH when non-empty, else the
// machine-wide default.
std::string serviceFilePath(std::string_view svcConfPath);

// True for "UTF-8", "GB18030", "EUC-KR" and "BIG5", in any case.
bool isSupportedCharset(std::string_view name);

// Applies one file setting to `bag` when `key` (any case) is a file key, and returns whether it
// was one; remapping keys append a parenthesised rule instead of replacing.
bool setServerGroupProperties(Properties& bag, std::string_view key, std::string_view value);

// "(x)" loses its parentheses and is trimmed again; any other text is returned unchanged.
std::string_view unwrapParentheses(std::string_view value);

// The driver-level settings of the file's global part: the language, "cn" when the file names none.
void setDriverAttributes(const Properties& global);

class ServiceConfig {
 public:
  // Reads the file at `path`. A file that cannot be opened, or is no regular file, changes nothing;
  // a read error stops the reading and keeps what was applied. Global settings overwrite earlier
  // values and are never removed; groups replace groups of the same name.
  void load(const std::string& path);
  // Reads file text from `in`, line by line, as load does.
  void read(std::istream& in);

  Properties& globalProperties() { return global_; }
  const Properties& globalProperties() const { return global_; }
  // The group of that name (any case), or null.
  std::shared_ptr<epGroup> findGroup(std::string_view name) const;

 private:
  Properties global_;
  mutable std::mutex groupsMu_;
  std::map<std::string, std::shared_ptr<epGroup>, std::less<>> groups_;
};

}  // namespace varn::driver
