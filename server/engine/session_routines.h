// The session routines clients run as a bare call, with literal arguments:
// SP_SET_SESSION_READONLY(n) makes the session's statements read-only (n 1) or not (n 0), and
// SP_SET_PARA_VALUE(scope, 'NAME', value) sets a server parameter in this process's memory,
// where SF_GET_PARA_VALUE(scope, 'NAME') reads it back. Neither writes to the database file, so
// both work on a standby too.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace varn::server {

struct SessionRoutine {
  enum class Kind { SetReadOnly, SetParameter };
  Kind kind = Kind::SetReadOnly;
  bool readOnly = false;
  std::string parameter;  // upper case
  std::string value;
};

// What a statement naming one of the routines asks for; `error` says why its arguments are wrong.
struct SessionRoutineMatch {
  std::optional<SessionRoutine> routine;
  std::string error;
};

// Nothing when the SQL ("[CALL] NAME(args)[;]") names no session routine.
std::optional<SessionRoutineMatch> matchSessionRoutine(std::string_view sql);

// The parameters set with SP_SET_PARA_VALUE since the server started; shared by its sessions.
class ParameterMemory {
 public:
  void set(const std::string& name, std::string value);
  std::optional<std::string> get(const std::string& name) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> values_;
};

}  // namespace varn::server
