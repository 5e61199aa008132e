// Sequences: a row each in the table VARNLITE_SEQUENCES (name, next value, increment), shared by
// all sessions and kept in the database, and the functions that step them. NEXTVAL is a change of
// that row: it takes the write lock for a moment, fails in a read-only session, and a rollback of
// the session's transaction takes it back. CURRVAL is what NEXTVAL last gave in this session.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "varn/result.h"

namespace varn::server {

inline constexpr std::string_view kSequenceTable = "VARNLITE_SEQUENCES";
inline constexpr std::string_view kNextValueFunction = "VARN_NEXTVAL";
inline constexpr std::string_view kCurrentValueFunction = "VARN_CURRVAL";
// VARN_SEQUENCE('NAME') is NAME when such a sequence exists, else it fails the statement.
inline constexpr std::string_view kKnownSequenceFunction = "VARN_SEQUENCE";

// Makes the sequence table when the database lacks it.
Status createSequenceTable(sqlite3* db);

// Registers the sequence functions on one session's connection, with its own CURRVAL memory.
Status installSequenceFunctions(sqlite3* db);

}  // namespace varn::server
