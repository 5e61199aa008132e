#include "odbc/sqlstate.h"

#include <array>
#include <cstdint>

#include "varn/errors.h"

namespace varn::odbc {

namespace {

struct Mapping {
  std::int32_t code;
  std::string_view state;
};

// Driver errors (positive codes) and varnlite's/the server's (negative); a code missing here is
// HY000, the general error.
const std::array kByCode{
    // connection
    Mapping{errors::RUZE_COMMUNITION_ERROR.code(), "08S01"},
    Mapping{errors::RUZE_MSG_CHECK_ERROR.code(), "08S01"},
    Mapping{errors::RUZE_INVALID_CONN.code(), "08003"},
    Mapping{errors::RUZE_CONNECTION_CLOSED.code(), "08003"},
    Mapping{errors::DSN_INVALID_FORMAT.code(), "08001"},
    Mapping{errors::RUZE_UNKOWN_NETWORK.code(), "08001"},
    Mapping{errors::RUZE_INIT_SSL_FAILED.code(), "08001"},
    Mapping{errors::RUZE_ERROR_SERVER_VERSION.code(), "08001"},
    Mapping{errors::RUZE_CONNECTION_SWITCH_FAILED.code(), "08S01"},
    Mapping{errors::RUZE_USERNAME_TOO_LONG.code(), "28000"},
    Mapping{errors::RUZE_PASSWORD_TOO_LONG.code(), "28000"},
    // data
    Mapping{errors::RUZE_DATA_CONVERTION_ERROR.code(), "22018"},
    Mapping{errors::RUZE_DATA_TOO_LONG.code(), "22001"},
    Mapping{errors::RUZE_STRING_CUT.code(), "22001"},
    Mapping{errors::RUZE_DATA_OVERFLOW.code(), "22003"},
    Mapping{errors::RUZE_INTERVAL_OVERFLOW.code(), "22015"},
    Mapping{errors::RUZE_INVALID_DATETIME_FORMAT.code(), "22007"},
    Mapping{errors::RUZE_INVALID_DATETIME_VALUE.code(), "22007"},
    Mapping{errors::RUZE_DATETIME_OVERFLOW.code(), "22008"},
    Mapping{errors::RUZE_INVALID_HEX.code(), "22018"},
    // parameters and statements
    Mapping{errors::INVALID_PARAMETER_NUMBER.code(), "07009"},
    Mapping{errors::RUZE_UNBINDED_PARAMETER.code(), "07002"},
    Mapping{errors::RUZE_PARAM_COUNT_LIMIT.code(), "07002"},
    Mapping{errors::RUZE_UNSUPPORTED_TYPE.code(), "HYC00"},
    Mapping{errors::RUZE_UNSUPPORTED_INPARAM_TYPE.code(), "HYC00"},
    Mapping{errors::RUZE_INVALID_TRAN_ISOLATION.code(), "HY024"},
    Mapping{errors::RUZE_COMMIT_IN_AUTOCOMMIT_MODE.code(), "25000"},
    Mapping{errors::RUZE_ROLLBACK_IN_AUTOCOMMIT_MODE.code(), "25000"},
    // some rows of a batch failed, the others are done: ODBC's "error in row" warning
    Mapping{errors::EC_BP_WITH_ERROR.code(), "01S01"},
    // the server's
    Mapping{-2000, "42000"},  // SQL the engine cannot run
    Mapping{-2007, "42000"},  // syntax
    Mapping{-2106, "42S02"},  // no such table, view or routine
    Mapping{-2113, "07002"},  // parameter values do not match the markers
    Mapping{-6111, "22018"},  // a value that does not fit its column type
    Mapping{-6108, "22001"},  // a value longer than its parameter
    Mapping{-6602, "23000"},  // unique or primary key violated
    Mapping{-6610, "23000"},  // NULL in a NOT NULL column
    Mapping{-6611, "23000"},  // CHECK constraint violated
    Mapping{-6612, "23000"},  // foreign key violated
    Mapping{-6613, "0A000"},  // a construct the server does not serve
    Mapping{-6405, "40001"},  // locked by another session: the transaction may be retried
    Mapping{-5004, "40001"},  // source rows changed under a batch
    Mapping{-2501, "28000"},  // unknown user or wrong password
    Mapping{-6003, "08S01"},  // request out of order or malformed
    Mapping{-6005, "08001"},  // the client's key cannot be used
    Mapping{-6006, "42000"},  // a statement that reaches the host
    Mapping{-6007, "08004"},  // session limit reached
    Mapping{-6008, "08004"},  // login throttled
    Mapping{-6010, "25006"},  // a change in a read-only session
    Mapping{-6011, "42000"},  // another account's object, no grant
};

}  // namespace

std::string_view sqlstateOf(const Error& e) {
  switch (e.kind()) {
    case ErrorKind::BadConnection:
      return "08S01";
    case ErrorKind::Canceled:
      return e.text().find("deadline") != std::string::npos ? "HYT00" : "HY008";
    case ErrorKind::UnsupportedScan:
      return "07006";
    case ErrorKind::NoRows:
    case ErrorKind::EndOfData:
    case ErrorKind::Other:
      return "HY000";
    case ErrorKind::Varn:
      break;
  }
  for (const Mapping& m : kByCode) {
    if (m.code == e.code()) return m.state;
  }
  return "HY000";
}

}  // namespace varn::odbc
