#include "varn/native_sql.h"

#include "driver/parser/escape.h"

namespace varn::driver {

Result<std::string> nativeSql(std::string_view sql) {
  // No keyword list: quoting configured keywords is a connector's setting, not the escapes'.
  return parser::escapeProcess(sql, {});
}

}  // namespace varn::driver
