// The one place where SQL text from a client is looked at before SQLite sees it. It makes
// left-out catalogue objects and dialect features absent, and turns this server's dialect into
// SQLite's without rewriting SQLite:
// - the server's own schema qualifier "SYS." is dropped, since SQLite has no schemas;
// - ROWNUM filters, TOP n and FETCH FIRST become LIMIT (row_limits.h);
// - sequences, SYSDATE, CURRENT_TIMESTAMP and the like become calls of registered functions
//   (dialect_names.h);
// - number literals keep their digits and compare with texts as numbers (literal_rewrite.h);
// - casts to decimal types keep their digits (decimal_casts.h);
// - column declarations get exact decimals and checks of their types (column_declarations.h).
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

  // SQL text for SQLite, or the error a server without the named feature would give.
  Result<std::string> rewrite(std::string_view sql) const;

  // A script of statements (the seed script) with the edits that hold for any text: numbers and
  // casts that keep their digits, dialect names, column declarations. Clauses and absent
  // features are looked at statement by statement only.
  std::string rewriteScript(std::string_view script) const;

  bool isAbsent(std::string_view upperName) const;

 private:
  std::vector<std::string> absent_;
};

// The first keyword of a statement in upper case ("SELECT", "INSERT", ...), comments skipped.
std::string firstKeyword(std::string_view sql);

}  // namespace varn::server
