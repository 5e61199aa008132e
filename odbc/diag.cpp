/*
 * Builds the records that a handle keeps: each call puts the fixed prefix before the text and
 * appends one record, so records are read back in the order they were added. Both error overloads
 * answer SQL_ERROR, which lets a caller return the call itself, while warn leaves the answer to
 * success().
 */
#include "odbc/diag.h"

#include "odbc/sqlstate.h"

namespace varn::odbc {

namespace {
constexpr std::string_view kPrefix = "[Varn][ODBC] ";
}  // namespace

SQLRETURN Diagnostics::error(std::string_view state, std::string_view message, SQLINTEGER native) {
  DiagRecord r;
  r.state = std::string(state);
  r.native = native;
  r.message = std::string(kPrefix).append(message);
  records_.push_back(std::move(r));
  return SQL_ERROR;
}

SQLRETURN Diagnostics::error(const Error& e, SQLLEN row) {
  const std::string_view state = sqlstateOf(e);
  std::string message = e.message();
  // These two states alone get the session-closed note, added after the error's own text.
  if (state == "HYT00" || state == "HY008") message.append(kSessionClosedNote);
  DiagRecord r;
  r.state = std::string(state);
  r.native = e.code();
  r.message = std::string(kPrefix).append(message);
  r.row = row;
  records_.push_back(std::move(r));
  return SQL_ERROR;
}

void Diagnostics::warn(std::string_view state, std::string_view message) {
  DiagRecord r;
  r.state = std::string(state);
  r.message = std::string(kPrefix).append(message);
  records_.push_back(std::move(r));
}

}  // namespace varn::odbc
