// The live data dictionary: DBA_, ALL_ and USER_ views of the tables, columns, views, indexes,
// constraints, sequences, routines, types, comments and objects, and the storage views
// (DBA_DATA_FILES, DBA_FREE_SPACE, DBA_SEGMENTS, V$TABLESPACE, V$DATAFILE) over the database file
// itself. They read SQLite's schema (sqlite_schema and the schema pragmas) at query time, so what
// a session creates is there at once.
//
// What SQLite does not keep lives in internal tables of the database file, hidden from the views:
// the owners and grants (VARNLITE_OWNERS, VARNLITE_GRANTS), the statistics ANALYZE TABLE gathers
// (VARNLITE_STATS), comments (VARNLITE_COMMENTS), creation times (VARNLITE_CREATED) and the
// built-in routines and types (VARNLITE_ROUTINES, VARNLITE_ARGUMENTS, VARNLITE_TYPES), rewritten at
// every start.
//
// The views are ordinary views of the database file: a seed script may drop one and make a table
// of that name with any rows in its place, which is how tests shape what a client reads. Each
// start makes the views again, except where a table holds the name or a view made before
// (VARNLITE_DICTIONARY lists them) was dropped.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "server/engine/catalogue.h"
#include "server/engine/object_access.h"
#include "varn/result.h"

namespace varn::server {

// The storage views the demo's fixed rows replace (CatalogueSettings::demoCatalogue).
bool isFixtureCatalogueName(std::string_view upperName);

// Creates the internal tables, refreshes the routine rows and (re)creates every view whose name
// no table holds. Runs inside the caller's transaction.
Status createDataDictionary(sqlite3* db, const CatalogueSettings& settings);

// The functions the views call, on one connection. `user` is the session's account, read by the
// USER_ and ALL_ views and by USER; `access` (none for the server's own connection) is the
// session's, so the statements the functions run themselves are the server's. Both must outlive
// the connection.
Status installDataDictionaryFunctions(sqlite3* db, const std::string* user, ObjectAccess* access);

// ANALYZE TABLE name [COMPUTE STATISTICS] and DBMS_STATS.GATHER_TABLE_STATS('owner', 'name'):
// the statement that records the table's row count and the time, or nothing for other SQL.
std::optional<std::string> statisticsStatement(std::string_view sql);
// The table such a statement gathers statistics of, as written; nothing for other SQL.
std::optional<std::string> analysedTable(std::string_view sql);

// After a statement that changed the schema: creation times for new objects, none for dropped.
Status noteSchemaChange(sqlite3* db);

}  // namespace varn::server
