// A handle's diagnostic records: what SQLGetDiagRec and SQLGetDiagField read. Each entry point
// clears them, so they always describe the handle's last call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "odbc/odbc.h"
#include "varn/error.h"

namespace varn::odbc {

struct DiagRecord {
  std::string state;  // five characters
  SQLINTEGER native = 0;
  std::string message;  // with the "[Varn][ODBC]" prefix every ODBC driver puts before its text
  SQLLEN row = SQL_NO_ROW_NUMBER;
};

class Diagnostics {
 public:
  void clear() {
    records_.clear();
    rowCount_ = 0;
  }
  // Adds a record and answers the return code a failure of this kind gives.
  SQLRETURN error(std::string_view state, std::string_view message, SQLINTEGER native = 0);
  // Adds a record for an error of the driver or the server, its SQLSTATE from the table.
  SQLRETURN error(const Error& e, SQLLEN row = SQL_NO_ROW_NUMBER);
  // A warning: the call goes on and answers SQL_SUCCESS_WITH_INFO.
  void warn(std::string_view state, std::string_view message);
  bool hasWarnings() const { return !records_.empty(); }
  // SQL_SUCCESS, or SQL_SUCCESS_WITH_INFO when a warning was added.
  SQLRETURN success() const { return records_.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO; }

  const std::vector<DiagRecord>& records() const { return records_; }
  // The row count the header field SQL_DIAG_CURSOR_ROW_COUNT/ROW_COUNT reports.
  void setRowCount(SQLLEN n) { rowCount_ = n; }
  SQLLEN rowCount() const { return rowCount_; }

 private:
  std::vector<DiagRecord> records_;
  SQLLEN rowCount_ = 0;
};

}  // namespace varn::odbc
