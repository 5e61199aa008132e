// The wide entry points (texts in UTF-16, as pyodbc and most Unicode applications call).
#include "odbc/entry_text.h"

using namespace varn::odbc;
namespace te = varn::odbc::text_entry;

#pragma GCC visibility push(default)

extern "C" {

// Exports the UTF-16 side of the ODBC API as thin C functions: each one passes its arguments on
// and returns the resulting code unchanged, keeping no state of its own. Calls that carry text go
// to text_entry, where a SQLWCHAR pointer among the arguments shows the character width; the
// text_entry calls whose buffer is an untyped SQLPOINTER name SQLWCHAR explicitly instead. Three
// statement calls need no such conversion and run through enter with a lambda on the Stmt. C
// linkage and default visibility let a driver manager find the functions by plain name, so a new
// entry point belongs inside both.
SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                              SQLSMALLINT userLength, SQLWCHAR* password,
                              SQLSMALLINT passwordLength) {
  return te::connect(dbc, dsn, dsnLength, user, userLength, password, passwordLength);
}

// ODBC counts both lengths here in characters, so an output buffer of 1024 SQLWCHARs is announced
// as 1024, not as 2048 bytes.
SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLength,
                                    SQLWCHAR* out, SQLSMALLINT outCapacity, SQLSMALLINT* outLength,
                                    SQLUSMALLINT) {
  // There is no dialog to prompt with: every completion mode connects with what it was given.
  return te::driverConnect(dbc, in, inLength, out, outCapacity, outLength);
}

// Depending on attr, value is either an integer carried in the pointer or the address of text. A
// void pointer gives a template nothing to deduce from, hence the explicit SQLWCHAR.
SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value,
                                     SQLINTEGER length) {
  return te::setConnectAttr<SQLWCHAR>(dbc, attr, value, length);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value,
                                     SQLINTEGER capacity, SQLINTEGER* length) {
  return te::getConnectAttr<SQLWCHAR>(dbc, attr, value, capacity, length);
}

// The info type decides whether value receives text or a number. ODBC measures capacity in bytes
// for this call, so room for 10 UTF-16 units is passed as 20.
SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                              SQLSMALLINT capacity, SQLSMALLINT* length) {
  return te::getInfo<SQLWCHAR>(dbc, type, value, capacity, length);
}

// There is no text argument, but ODBC gives this call a wide form because its result set has text
// columns. enter turns the raw handle into the Stmt& that the lambda works on.
SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT type) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return getTypeInfo(s, type); });
}

// Unlike the connection attributes, these reach setStmtAttr without a character type, so an
// attribute with a text value could not tell its width by this route.
SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                  SQLINTEGER length) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return setStmtAttr(s, attr, value, length); });
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                  SQLINTEGER capacity, SQLINTEGER* length) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return getStmtAttr(s, attr, value, capacity, length); });
}

// The prepare in odbc/execute.cpp translates escape clauses and counts markers without sending the
// text, so a mistake that only the server can find shows up at execution.
SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return te::prepare(stmt, text, length);
}

// The execDirect in odbc/execute.cpp clears the prepared flag before it runs, so a later
// SQLExecute gets HY010 instead of repeating this text.
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return te::execDirect(stmt, text, length);
}

SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC dbc, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out,
                                SQLINTEGER capacity, SQLINTEGER* length) {
  return te::nativeSql(dbc, in, inLength, out, capacity, length);
}

// The name buffer is typed, and ODBC counts its capacity in characters: 64 units are passed as 64
// here, but as 128 bytes to SQLColAttributeW. The two must not be swapped.
SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name,
                                  SQLSMALLINT capacity, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                  SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  return te::describeCol(stmt, column, name, capacity, nameLength, type, size, digits, nullable);
}

// There are two ways out: field decides whether the answer goes to the text buffer or to number.
SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                   SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT* length,
                                   SQLLEN* number) {
  return te::colAttribute<SQLWCHAR>(stmt, column, field, text, capacity, length, number);
}

// The handle is an untyped pointer, so type has to name its kind correctly. By ODBC's rules,
// reading diagnostics posts no new records, which is why a caller can loop over record from 1
// upwards.
SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                 SQLWCHAR* state, SQLINTEGER* native, SQLWCHAR* message,
                                 SQLSMALLINT capacity, SQLSMALLINT* length) {
  return te::getDiagRec(type, handle, record, state, native, message, capacity, length);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                   SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT capacity,
                                   SQLSMALLINT* length) {
  return te::getDiagField<SQLWCHAR>(type, handle, record, field, value, capacity, length);
}

// Pointers and lengths pass through untouched because ODBC distinguishes a null name, which means
// no restriction, from an empty one, which matches objects without that qualifier.
SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                             SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                             SQLSMALLINT tableLength, SQLWCHAR* types, SQLSMALLINT typesLength) {
  return te::tables(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, types,
                    typesLength);
}

SQLRETURN SQL_API SQLColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                              SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                              SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
  return te::columns(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, column,
                     columnLength);
}

// ODBC treats these names as plain values, whereas the table name given to SQLColumnsW may be a
// search pattern.
SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                  SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                  SQLSMALLINT tableLength) {
  return te::primaryKeys(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength);
}

// Twelve neighbouring arguments share just two types, so exchanging the primary and foreign groups
// would still compile and would turn the question round: the tables a key refers to instead of
// those referring to it.
SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT stmt, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                                  SQLWCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable,
                                  SQLSMALLINT pkTableLength, SQLWCHAR* fkCatalog,
                                  SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema,
                                  SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable,
                                  SQLSMALLINT fkTableLength) {
  return te::foreignKeys(stmt, pkCatalog, pkCatalogLength, pkSchema, pkSchemaLength, pkTable,
                         pkTableLength, fkCatalog, fkCatalogLength, fkSchema, fkSchemaLength,
                         fkTable, fkTableLength);
}

// The unnamed last argument is ODBC's choice between quick and exact statistics. It is not
// forwarded, so both choices reach the shared code as the same call.
SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                 SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                 SQLSMALLINT tableLength, SQLUSMALLINT unique, SQLUSMALLINT) {
  return te::statistics(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength,
                        unique);
}

// The two unnamed arguments are ODBC's row-identifier scope and nullability. Calls that differ
// only in these are forwarded identically.
SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT idType, SQLWCHAR* catalog,
                                     SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                     SQLSMALLINT schemaLength, SQLWCHAR* table,
                                     SQLSMALLINT tableLength, SQLUSMALLINT, SQLUSMALLINT) {
  return te::specialColumns(stmt, idType, catalog, catalogLength, schema, schemaLength, table,
                            tableLength);
}

SQLRETURN SQL_API SQLProceduresW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                 SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* proc,
                                 SQLSMALLINT procLength) {
  return te::procedures(stmt, catalog, catalogLength, schema, schemaLength, proc, procLength);
}

SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                       SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* proc,
                                       SQLSMALLINT procLength, SQLWCHAR* column,
                                       SQLSMALLINT columnLength) {
  return te::procedureColumns(stmt, catalog, catalogLength, schema, schemaLength, proc, procLength,
                              column, columnLength);
}

SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT length) {
  return te::setCursorName(stmt, name, length);
}

// As with other typed name buffers, capacity is in characters, not bytes.
SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT capacity,
                                    SQLSMALLINT* length) {
  return te::getCursorName(stmt, name, capacity, length);
}

// allocHandle refuses explicit descriptors, so desc is one of the four that belong to a statement,
// and it stops being valid when that statement is freed.
SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER value, SQLINTEGER capacity, SQLINTEGER* length) {
  return te::getDescField<SQLWCHAR>(desc, record, field, value, capacity, length);
}

// The field decides whether value is an integer in pointer form or an address, as with connection
// attributes.
SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER value, SQLINTEGER length) {
  return te::setDescField<SQLWCHAR>(desc, record, field, value, length);
}

// One call returns several fields of a record. Here length is the column's octet length, while
// nameLength belongs to the name buffer.
SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC desc, SQLSMALLINT record, SQLWCHAR* name,
                                 SQLSMALLINT capacity, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                 SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                 SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  return te::getDescRec(desc, record, name, capacity, nameLength, type, subType, length, precision,
                        scale, nullable);
}

}  // extern "C"

#pragma GCC visibility pop
