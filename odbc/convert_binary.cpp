// Values as bytes (SQL_C_BINARY), and byte and GUID parameters.
#include <cstdio>
#include <cstring>

#include "odbc/convert.h"
#include "varn/sql/scan_target.h"

namespace varn::odbc::family {

SQLRETURN deliverBinary(const sql::Value& v, const ColumnInfo&, const Target& t, Pieces* pieces,
                        Diagnostics& diag) {
  std::string local;
  std::size_t start = 0;
  std::string& whole = pieces ? *pieces->whole : local;
  if (!pieces || !*pieces->filled) {
    sql::Bytes bytes;
    if (Status st = sql::scan_detail::assignBytes(v, bytes); !st.ok())
      return diag.error(st.error());
    whole.assign(bytes.begin(), bytes.end());
    if (pieces) *pieces->filled = true;
  }
  std::size_t& offset = pieces ? *pieces->offset : start;
  return deliverPieces(whole, offset, 0, t, pieces != nullptr, diag);
}

bool binaryParameter(const ParamBinding& p, const void* data, SQLLEN length, sql::Value& out) {
  if (p.cType == SQL_C_BINARY) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::size_t n = length == SQL_NTS ? 0 : static_cast<std::size_t>(length);
    out = sql::Value(sql::Bytes(bytes, bytes + n));
    return true;
  }
  if (p.cType == SQL_C_GUID) {
    // A GUID travels as its text: the server has no GUID type.
    SQLGUID g;
    std::memcpy(&g, data, sizeof g);
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    out = sql::Value(std::string(text));
    return true;
  }
  return false;
}

}  // namespace varn::odbc::family
