// The one place where SQL text from a client is looked at before SQLite sees it: it makes left-out
// catalogue objects and dialect features absent, and turns the trailing ROWNUM filter into LIMIT.
// Names such as V$SESSIONS need no quoting: SQLite reads '$' inside identifiers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "varn/result.h"

namespace varn::server {

class SqlGate {
 public:
  // `absent`: upper-case names of views, tables and routines to refuse, and optionally "LIMIT"
  // (a server without the LIMIT clause) or "ROWNUM" (a server without the pseudo-column).
  explicit SqlGate(std::vector<std::string> absent = {});

  // SQL text for SQLite, or the error a server without the named feature would give. Only the
  // form "... WHERE ROWNUM <op> N" or "... AND ROWNUM <op> N" at the very end of the outermost
  // query is supported (op one of =, <, <=); any other use of ROWNUM is left to fail.
  Result<std::string> rewrite(std::string_view sql) const;

  bool isAbsent(std::string_view upperName) const;

 private:
  std::vector<std::string> absent_;
};

// The first keyword of a statement in upper case ("SELECT", "INSERT", ...), comments skipped.
std::string firstKeyword(std::string_view sql);

}  // namespace varn::server
