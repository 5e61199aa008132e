// The driver's work behind the SQL* entry points. An entry point finds the handle, takes its
// lock, clears its diagnostics, turns wide texts into UTF-8 and calls one of these; they take
// UTF-8 and write texts through a TextOut, which knows whether the caller is wide.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "odbc/handles.h"
#include "odbc/odbc.h"
#include "odbc/text.h"

namespace varn::odbc {

// A string output of an entry point: its buffer and capacity, in the units that function uses.
struct TextOut {
  SQLPOINTER buffer = nullptr;
  SQLLEN capacity = 0;
  bool wide = false;
  bool inBytes = true;  // wide capacities/lengths in bytes (attributes, info) or characters

  template <typename Length>
  bool write(std::string_view text, Length* length, Diagnostics& diag) const {
    return wide ? outWideAs(text, buffer, capacity, length, inBytes, diag)
                : outTextAs(text, buffer, capacity, length, diag);
  }
};

// An optional input text (a catalogue pattern): nullopt for a null pointer.
using OptText = std::optional<std::string>;

// environment.cpp
SQLRETURN allocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN freeHandle(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN setEnvAttr(Env& env, SQLINTEGER attr, SQLPOINTER value);
SQLRETURN getEnvAttr(Env& env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER* length);

// connection.cpp
SQLRETURN connect(Dbc& dbc, const std::string& dsn, const std::string& user,
                  const std::string& password);
SQLRETURN driverConnect(Dbc& dbc, const std::string& in, const TextOut& out,
                        SQLSMALLINT* outLength);
SQLRETURN disconnect(Dbc& dbc);
SQLRETURN endTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion);
SQLRETURN setConnectAttr(Dbc& dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length, bool wide);
SQLRETURN getConnectAttr(Dbc& dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER capacity,
                         SQLINTEGER* length, bool wide);
SQLRETURN nativeSql(Dbc& dbc, const std::string& in, const TextOut& out, SQLINTEGER* length);
// The querier statements run on: the session, or the open transaction (begun here when
// autocommit is off). Another statement's open result is buffered first.
Result<const sql::Querier*> querierFor(Dbc& dbc, Stmt* caller, const Context& ctx);
// After a failure: a cancelled or broken session is dropped, so the next statement opens another.
void afterFailure(Dbc& dbc, const Error& e);

// statement.cpp
SQLRETURN setStmtAttr(Stmt& s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length);
SQLRETURN getStmtAttr(Stmt& s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER capacity,
                      SQLINTEGER* length);
SQLRETURN freeStmt(Stmt& s, SQLUSMALLINT option);
SQLRETURN closeCursor(Stmt& s, bool mustBeOpen);
SQLRETURN cancel(Stmt& s);
SQLRETURN setCursorName(Stmt& s, const std::string& name);
SQLRETURN getCursorName(Stmt& s, const TextOut& out, SQLSMALLINT* length);
// The context a call of this statement runs with: cancellable, and bounded by the query timeout.
Context startCall(Stmt& s);
void endCall(Stmt& s);

// execute.cpp
SQLRETURN prepare(Stmt& s, const std::string& sql);
SQLRETURN execDirect(Stmt& s, const std::string& sql);
SQLRETURN execute(Stmt& s);
SQLRETURN numParams(Stmt& s, SQLSMALLINT* count);
SQLRETURN paramData(Stmt& s, SQLPOINTER* token);
SQLRETURN putData(Stmt& s, SQLPOINTER data, SQLLEN length);
// Runs `sql` as the statement's result without parameters (the catalogue functions).
SQLRETURN runQuery(Stmt& s, const std::string& sql, const std::vector<sql::Value>& args);
// Makes a result the driver holds itself the statement's result.
void holdResult(Stmt& s, std::vector<ColumnInfo> columns, std::deque<std::vector<sql::Value>> rows);
// environment.cpp: frees every statement of a connection.
void freeStatementsOf(Dbc& dbc);
// Counts the parameter markers outside quotes and comments.
int countMarkers(std::string_view sql);

// bind.cpp
SQLRETURN bindParameter(Stmt& s, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                        SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, SQLPOINTER value,
                        SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN bindCol(Stmt& s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                  SQLLEN bufferLength, SQLLEN* indicator);

// results.cpp
SQLRETURN numResultCols(Stmt& s, SQLSMALLINT* count);
SQLRETURN describeCol(Stmt& s, SQLUSMALLINT column, const TextOut& name, SQLSMALLINT* nameLength,
                      SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable);
SQLRETURN colAttribute(Stmt& s, SQLUSMALLINT column, SQLUSMALLINT field, const TextOut& text,
                       SQLSMALLINT* length, SQLLEN* number);
// A result column's field as SQLColAttribute and the row descriptor report it: a number or a
// text; nullopt for a field a column does not have.
using ColumnField = std::variant<SQLLEN, std::string>;
std::optional<ColumnField> columnField(const ColumnInfo& c, SQLUSMALLINT field);
SQLRETURN fetch(Stmt& s);
SQLRETURN fetchScroll(Stmt& s, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN getData(Stmt& s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                  SQLLEN capacity, SQLLEN* indicator);
SQLRETURN rowCount(Stmt& s, SQLLEN* count);
SQLRETURN moreResults(Stmt& s);
// Ends the statement's result: closes the rows, drops what is held.
void closeResult(Stmt& s);
// Reads the rest of an open result into memory, so its session is free for another statement.
void bufferRest(Stmt& s);

// descriptor.cpp: a statement's implicit descriptors over its bindings and result.
SQLRETURN getDescField(Desc& d, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER capacity, SQLINTEGER* length, bool wide);
SQLRETURN setDescField(Desc& d, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER length);
SQLRETURN getDescRec(Desc& d, SQLSMALLINT record, const TextOut& name, SQLSMALLINT* nameLength,
                     SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                     SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable);
SQLRETURN setDescRec(Desc& d, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType,
                     SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                     SQLLEN* octetLength, SQLLEN* indicator);
SQLRETURN copyDesc(Desc& from, Desc& to);

// info.cpp
SQLRETURN getInfo(Dbc& dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                  SQLSMALLINT* length, bool wide);
SQLRETURN getFunctions(Dbc& dbc, SQLUSMALLINT function, SQLUSMALLINT* supported);
SQLRETURN getTypeInfo(Stmt& s, SQLSMALLINT type);

// diagnostics.cpp
SQLRETURN getDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLPOINTER state,
                     SQLINTEGER* native, const TextOut& message, SQLSMALLINT* length);
SQLRETURN getDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                       SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length, bool wide);

// catalogue.cpp: the arguments as given (nullopt for a null pointer).
SQLRETURN tables(Stmt& s, const OptText& catalog, const OptText& schema, const OptText& table,
                 const OptText& types);
SQLRETURN columns(Stmt& s, const OptText& catalog, const OptText& schema, const OptText& table,
                  const OptText& column);
SQLRETURN primaryKeys(Stmt& s, const OptText& catalog, const OptText& schema, const OptText& table);
SQLRETURN foreignKeys(Stmt& s, const OptText& pkCatalog, const OptText& pkSchema,
                      const OptText& pkTable, const OptText& fkCatalog, const OptText& fkSchema,
                      const OptText& fkTable);
SQLRETURN statistics(Stmt& s, const OptText& catalog, const OptText& schema, const OptText& table,
                     SQLUSMALLINT unique);
SQLRETURN specialColumns(Stmt& s, SQLUSMALLINT idType, const OptText& catalog,
                         const OptText& schema, const OptText& table);
SQLRETURN procedures(Stmt& s, const OptText& catalog, const OptText& schema, const OptText& proc);
SQLRETURN procedureColumns(Stmt& s, const OptText& catalog, const OptText& schema,
                           const OptText& proc, const OptText& column);

}  // namespace varn::odbc
