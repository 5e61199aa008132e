// The ANSI entry points (texts in UTF-8): thin, each calling the shared text entry.
#include "odbc/entry_text.h"

using namespace varn::odbc;
namespace te = varn::odbc::text_entry;

#pragma GCC visibility push(default)

extern "C" {

// The typed SQLCHAR pointers let the compiler deduce the template's Char. Functions whose text
// travels as an SQLPOINTER carry no such hint, which is why those calls spell out <SQLCHAR>.
SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                             SQLSMALLINT userLength, SQLCHAR* password,
                             SQLSMALLINT passwordLength) {
  return te::connect(dbc, dsn, dsnLength, user, userLength, password, passwordLength);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outCapacity, SQLSMALLINT* outLength,
                                   SQLUSMALLINT) {
  // There is no dialog to prompt with: every completion mode connects with what it was given.
  return te::driverConnect(dbc, in, inLength, out, outCapacity, outLength);
}

// value is a number or a text depending on attr, so it passes through untouched; <SQLCHAR> tells
// the shared code how to read it if it is a text.
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value,
                                    SQLINTEGER length) {
  return te::setConnectAttr<SQLCHAR>(dbc, attr, value, length);
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value,
                                    SQLINTEGER capacity, SQLINTEGER* length) {
  return te::getConnectAttr<SQLCHAR>(dbc, attr, value, capacity, length);
}

// Here too value may be a text or a number, as type decides. A caller that asks for a number must
// give a buffer of that number's size.
SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                             SQLSMALLINT* length) {
  return te::getInfo<SQLCHAR>(dbc, type, value, capacity, length);
}

// No text is involved, so there is nothing for a template to vary and enter is called directly.
SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT type) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return getTypeInfo(s, type); });
}

// setStmtAttr takes no width flag, unlike setConnectAttr, so this call needs no Char and skips the
// text layer.
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                 SQLINTEGER length) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return setStmtAttr(s, attr, value, length); });
}

// Reading an attribute goes through enter like other calls and so clears the statement's earlier
// diagnostics. An application must fetch those first.
SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                 SQLINTEGER capacity, SQLINTEGER* length) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return getStmtAttr(s, attr, value, capacity, length); });
}

// Lengths of these texts count bytes of UTF-8, not letters: "é" has length 2. The prepared
// statement is run later by SQLExecute.
SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  return te::prepare(stmt, text, length);
}

// Prepares nothing for reuse by itself: the text goes straight to execution, after the same checks
// of length and null that SQLPrepare makes.
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  return te::execDirect(stmt, text, length);
}

// Takes a connection, not a statement, so it holds the connection's lock alone and its diagnostics
// are to be read from the connection handle.
SQLRETURN SQL_API SQLNativeSql(SQLHDBC dbc, SQLCHAR* in, SQLINTEGER inLength, SQLCHAR* out,
                               SQLINTEGER capacity, SQLINTEGER* length) {
  return te::nativeSql(dbc, in, inLength, out, capacity, length);
}

// For SQLCHAR a character is a byte, so capacity and nameLength pass through the shared code
// without conversion.
SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                 SQLSMALLINT capacity, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                 SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  return te::describeCol(stmt, column, name, capacity, nameLength, type, size, digits, nullable);
}

// There are two outputs, text with its length and number; field decides which of them applies, so
// callers may leave the other one null under ODBC's rules.
SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT* length,
                                  SQLLEN* number) {
  return te::colAttribute<SQLCHAR>(stmt, column, field, text, capacity, length, number);
}

// An application calls this with record 1, 2, 3 and so on until SQL_NO_DATA. Reading consumes
// nothing, so a record whose message was cut can be read again with a larger buffer.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                                SQLSMALLINT capacity, SQLSMALLINT* length) {
  return te::getDiagRec(type, handle, record, state, native, message, capacity, length);
}

// value must point to what the field calls for: an SQLINTEGER for SQL_DIAG_NATIVE, an SQLLEN for
// SQL_DIAG_ROW_NUMBER, a text buffer for SQL_DIAG_SQLSTATE. capacity and length are used for the
// texts alone.
SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                  SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT capacity,
                                  SQLSMALLINT* length) {
  return te::getDiagField<SQLCHAR>(type, handle, record, field, value, capacity, length);
}

// The names come as four pairs of pointer and length, all of the same two types. A swapped pair
// would still compile, so keep the order when changing this call.
SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                            SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                            SQLSMALLINT tableLength, SQLCHAR* types, SQLSMALLINT typesLength) {
  return te::tables(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, types,
                    typesLength);
}

// Like SQLTables up to the third pair; the fourth is a column name here, not a list of table
// types.
SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                             SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                             SQLSMALLINT tableLength, SQLCHAR* column, SQLSMALLINT columnLength) {
  return te::columns(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, column,
                     columnLength);
}

SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                 SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                 SQLSMALLINT tableLength) {
  return te::primaryKeys(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength);
}

// Six pairs, the primary key's side first and the foreign key's second. Exchanging the sides would
// compile and ask the reverse question.
SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                                 SQLCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLCHAR* pkTable,
                                 SQLSMALLINT pkTableLength, SQLCHAR* fkCatalog,
                                 SQLSMALLINT fkCatalogLength, SQLCHAR* fkSchema,
                                 SQLSMALLINT fkSchemaLength, SQLCHAR* fkTable,
                                 SQLSMALLINT fkTableLength) {
  return te::foreignKeys(stmt, pkCatalog, pkCatalogLength, pkSchema, pkSchemaLength, pkTable,
                         pkTableLength, fkCatalog, fkCatalogLength, fkSchema, fkSchemaLength,
                         fkTable, fkTableLength);
}

// The last parameter is unnamed and goes no further, so its value makes no difference to the
// result; unique is passed on.
SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                SQLSMALLINT tableLength, SQLUSMALLINT unique, SQLUSMALLINT) {
  return te::statistics(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength,
                        unique);
}

// idType is passed on, while the two trailing parameters are unnamed and have no effect.
SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT idType, SQLCHAR* catalog,
                                    SQLSMALLINT catalogLength, SQLCHAR* schema,
                                    SQLSMALLINT schemaLength, SQLCHAR* table,
                                    SQLSMALLINT tableLength, SQLUSMALLINT, SQLUSMALLINT) {
  return te::specialColumns(stmt, idType, catalog, catalogLength, schema, schemaLength, table,
                            tableLength);
}

SQLRETURN SQL_API SQLProcedures(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* proc,
                                SQLSMALLINT procLength) {
  return te::procedures(stmt, catalog, catalogLength, schema, schemaLength, proc, procLength);
}

// The third pair names the procedure and the fourth its column, both handed on as catalogue
// arguments.
SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                      SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* proc,
                                      SQLSMALLINT procLength, SQLCHAR* column,
                                      SQLSMALLINT columnLength) {
  return te::procedureColumns(stmt, catalog, catalogLength, schema, schemaLength, proc, procLength,
                              column, columnLength);
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length) {
  return te::setCursorName(stmt, name, length);
}

// capacity includes room for the terminating zero, as ODBC counts it, and a negative one is
// refused with HY090 before the name is looked up.
SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT capacity,
                                   SQLSMALLINT* length) {
  return te::getCursorName(stmt, name, capacity, length);
}

// A descriptor call holds the locks of the descriptor's statement and connection, so it waits for
// a call running on that statement.
SQLRETURN SQL_API SQLGetDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER value, SQLINTEGER capacity, SQLINTEGER* length) {
  return te::getDescField<SQLCHAR>(desc, record, field, value, capacity, length);
}

// Sets one field picked by its code. SQLSetDescRec sets several at once but has no text, so it
// stands with the functions shared by both kinds of caller.
SQLRETURN SQL_API SQLSetDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER value, SQLINTEGER length) {
  return te::setDescField<SQLCHAR>(desc, record, field, value, length);
}

// name is the one text here and nameLength its length. The separate length parameter describes the
// data of the record, not the name.
SQLRETURN SQL_API SQLGetDescRec(SQLHDESC desc, SQLSMALLINT record, SQLCHAR* name,
                                SQLSMALLINT capacity, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  return te::getDescRec(desc, record, name, capacity, nameLength, type, subType, length, precision,
                        scale, nullable);
}

}  // extern "C"

#pragma GCC visibility pop
