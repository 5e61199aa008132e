// The one place where SQL text from a client is looked at before SQLite sees it: it makes left-out
// catalogue objects and dialect features absent, turns the trailing ROWNUM filter into LIMIT and
// declares DECIMAL columns so that SQLite keeps their digits. The server's own schema qualifier
// "SYS." is dropped, since SQLite has no schemas.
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

// SQLite gives DECIMAL columns numeric affinity, which turns a long decimal text into a double
// and keeps 15 digits of it. In CREATE TABLE and ALTER TABLE ... ADD statements this marks the
// declared types DECIMAL, DEC, NUMERIC and NUMBER with `kExactDecimalMark`, whose "BLOB" gives
// the column no affinity: values are kept as they are bound, texts with every digit. The mark is
// dropped again when the declared type is mapped (type_map.h), so clients see the type declared.
std::string keepDecimalsExact(std::string_view sql);

// The first keyword of a statement in upper case ("SELECT", "INSERT", ...), comments skipped.
std::string firstKeyword(std::string_view sql);

}  // namespace varn::server
