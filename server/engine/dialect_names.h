// Names of this server's SQL that SQLite lacks, turned into calls of the functions varnlite
// registers (dialect_functions.h, sequences.h):
// - SYSDATE and SYSTIMESTAMP without parentheses become SYSDATE() and SYSTIMESTAMP();
// - CURRENT_TIMESTAMP, CURRENT_DATE and CURRENT_TIME read the clock in the database time zone
//   (SQLite's read it in UTC), and so does 'now' given to DATE(), TIME(), DATETIME() and
//   STRFTIME() (except for the zone-free %s and %J);
// - name.NEXTVAL and name.CURRVAL (a schema before the name is dropped) call the sequence
//   functions; sequence names, quoted or not, are compared without regard to case;
// - CREATE SEQUENCE and DROP SEQUENCE statements become changes of the sequence table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/sql_tokens.h"
#include "varn/result.h"

namespace varn::server {

std::vector<Edit> dialectNameEdits(const std::vector<Token>& tokens);

// The statement that makes or drops a sequence, or nothing when `tokens` are not such a
// statement; an error for options this server does not keep.
Result<std::optional<std::string>> sequenceStatement(const std::vector<Token>& tokens);

}  // namespace varn::server
