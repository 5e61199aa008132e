// The entry points that take or give texts, written once for both kinds of caller: Char is
// SQLCHAR (UTF-8) for the ANSI functions and SQLWCHAR (UTF-16) for the wide ones. The entry
// files instantiate them under the ODBC names.
#pragma once

#include "odbc/entry.h"

namespace varn::odbc::text_entry {

// A compile-time constant, so one template body serves both widths. A Char other than SQLWCHAR
// counts as narrow.
template <typename Char>
constexpr bool kWide = std::is_same_v<Char, SQLWCHAR>;

// A character-counted output (wide lengths in characters).
template <typename Char>
TextOut charsOut(SQLPOINTER buffer, SQLLEN capacity) {
  // With a two-byte SQLWCHAR, a wide capacity of 10 characters becomes 20 bytes, while a narrow 10
  // stays 10. The sign survives, so a negative capacity can still be recognised afterwards.
  return TextOut{buffer, kWide<Char> ? capacity * static_cast<SQLLEN>(sizeof(SQLWCHAR)) : capacity,
                 kWide<Char>, true};
}

// charsOut's capacity is turned into bytes so that TextOut counts one way; its lengths are
// turned back into characters here.
template <typename Char, typename Length>
void toChars(Length* length) {
  // A wide length of 24 bytes becomes 12 characters. Null, zero and negative values are left
  // alone; sizeof is unsigned, so dividing a negative length would turn it into a large positive
  // number.
  if (kWide<Char> && length && *length > 0)
    *length = static_cast<Length>(*length / sizeof(SQLWCHAR));
}

// The three texts share one Char, so a call that mixed narrow and wide pointers would not compile.
template <typename Char>
SQLRETURN connect(SQLHDBC dbc, Char* dsn, SQLSMALLINT dsnLength, Char* user, SQLSMALLINT userLength,
                  Char* password, SQLSMALLINT passwordLength) {
  // The return type is spelled out because SQL_ERROR is a plain int while the last return gives an
  // SQLRETURN; with two different types the compiler could not deduce one.
  return enter<Dbc>(dbc, [&](Dbc& d) -> SQLRETURN {
    auto name = input(dsn, dsnLength, d.diag);
    auto uid = input(user, userLength, d.diag);
    auto pwd = input(password, passwordLength, d.diag);
    // Tested after all three conversions, so two bad lengths leave two records, not just the
    // first.
    if (!name || !uid || !pwd) return SQL_ERROR;
    // The odbc:: prefix names the shared function, which has the same name as this template. The
    // other wrappers do likewise.
    return odbc::connect(d, *name, *uid, *pwd);
  });
}

template <typename Char>
SQLRETURN driverConnect(SQLHDBC dbc, Char* in, SQLSMALLINT inLength, Char* out,
                        SQLSMALLINT outCapacity, SQLSMALLINT* outLength) {
  return enter<Dbc>(dbc, [&](Dbc& d) -> SQLRETURN {
    auto text = input(in, inLength, d.diag);
    if (!text) return SQL_ERROR;
    // Checked before connecting, so a bad output capacity cannot leave an open connection behind
    // an error.
    if (outCapacity < 0) return d.diag.error("HY090", "Invalid string or buffer length");
    const SQLRETURN rc = odbc::driverConnect(d, *text, charsOut<Char>(out, outCapacity), outLength);
    // The length was counted in bytes to match charsOut; a wide caller who gets 40 bytes of
    // connection string must see 20.
    toChars<Char>(outLength);
    return rc;
  });
}

// Whether value is a text depends on attr, which the shared function examines. The width therefore
// travels as a flag and nothing is converted here.
template <typename Char>
SQLRETURN setConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length) {
  return enter<Dbc>(
      dbc, [&](Dbc& d) { return odbc::setConnectAttr(d, attr, value, length, kWide<Char>); });
}

// ODBC counts this function's capacity and length in bytes even for wide callers, so neither
// charsOut nor toChars is used.
template <typename Char>
SQLRETURN getConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER capacity,
                         SQLINTEGER* length) {
  return enter<Dbc>(dbc, [&](Dbc& d) {
    return odbc::getConnectAttr(d, attr, value, capacity, length, kWide<Char>);
  });
}

// Also counted in bytes. Converting length here would moreover halve the size reported for a
// number.
template <typename Char>
SQLRETURN getInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                  SQLSMALLINT* length) {
  return enter<Dbc>(
      dbc, [&](Dbc& d) { return odbc::getInfo(d, type, value, capacity, length, kWide<Char>); });
}

template <typename Char>
SQLRETURN prepare(SQLHSTMT stmt, Char* text, SQLINTEGER length) {
  return enter<Stmt>(stmt, [&](Stmt& s) -> SQLRETURN {
    auto sql = input(text, length, s.diag);
    if (!sql) return SQL_ERROR;
    // A refused length is answered first, with HY090. A null text that got through input stops
    // here with HY009 instead of being prepared as a statement.
    if (!text) return s.diag.error("HY009", "Invalid use of null pointer");
    return odbc::prepare(s, *sql);
  });
}

template <typename Char>
SQLRETURN execDirect(SQLHSTMT stmt, Char* text, SQLINTEGER length) {
  return enter<Stmt>(stmt, [&](Stmt& s) -> SQLRETURN {
    auto sql = input(text, length, s.diag);
    if (!sql) return SQL_ERROR;
    // The same two checks as in prepare, made before anything is sent to run.
    if (!text) return s.diag.error("HY009", "Invalid use of null pointer");
    return odbc::execDirect(s, *sql);
  });
}

template <typename Char>
SQLRETURN nativeSql(SQLHDBC dbc, Char* in, SQLINTEGER inLength, Char* out, SQLINTEGER capacity,
                    SQLINTEGER* length) {
  return enter<Dbc>(dbc, [&](Dbc& d) -> SQLRETURN {
    auto text = input(in, inLength, d.diag);
    if (!text) return SQL_ERROR;
    if (capacity < 0) return d.diag.error("HY090", "Invalid string or buffer length");
    // charsOut takes an SQLLEN, so where that has 64 bits even the largest SQLINTEGER capacity
    // doubles without overflow.
    const SQLRETURN rc = odbc::nativeSql(d, *text, charsOut<Char>(out, capacity), length);
    toChars<Char>(length);
    return rc;
  });
}

template <typename Char>
SQLRETURN describeCol(SQLHSTMT stmt, SQLUSMALLINT column, Char* name, SQLSMALLINT capacity,
                      SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size,
                      SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  return enter<Stmt>(stmt, [&](Stmt& s) {
    const SQLRETURN rc = odbc::describeCol(s, column, charsOut<Char>(name, capacity), nameLength,
                                           type, size, digits, nullable);
    // Only the name's length is a count of text; size and digits describe the column and must not
    // be halved.
    toChars<Char>(nameLength);
    return rc;
  });
}

template <typename Char>
SQLRETURN colAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                       SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* number) {
  return enter<Stmt>(stmt, [&](Stmt& s) {
    // Built directly and not with charsOut, since ODBC gives this capacity in bytes: a wide
    // caller's 20 means ten two-byte characters and must not be doubled. For the same reason
    // length is not passed through toChars.
    return odbc::colAttribute(s, column, field, TextOut{text, capacity, kWide<Char>, true}, length,
                              number);
  });
}

template <typename Char>
SQLRETURN setCursorName(SQLHSTMT stmt, Char* name, SQLSMALLINT length) {
  return enter<Stmt>(stmt, [&](Stmt& s) -> SQLRETURN {
    // Here null is tested before the conversion, so a null name gives HY009 whatever its length,
    // the other way round from prepare.
    if (!name) return s.diag.error("HY009", "Invalid use of null pointer");
    auto text = input(name, length, s.diag);
    if (!text) return SQL_ERROR;
    return odbc::setCursorName(s, *text);
  });
}

template <typename Char>
SQLRETURN getCursorName(SQLHSTMT stmt, Char* name, SQLSMALLINT capacity, SQLSMALLINT* length) {
  return enter<Stmt>(stmt, [&](Stmt& s) -> SQLRETURN {
    // Refused before charsOut, so the shared function never sees a negative capacity from here.
    if (capacity < 0) return s.diag.error("HY090", "Invalid string or buffer length");
    const SQLRETURN rc = odbc::getCursorName(s, charsOut<Char>(name, capacity), length);
    toChars<Char>(length);
    return rc;
  });
}

// value may be a number, a pointer or a text according to field, so capacity and length stay in
// bytes and the shared function gets the width as a flag.
template <typename Char>
SQLRETURN getDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER capacity, SQLINTEGER* length) {
  return enter<Desc>(desc, [&](Desc& d) {
    return odbc::getDescField(d, record, field, value, capacity, length, kWide<Char>);
  });
}

template <typename Char>
SQLRETURN setDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER length) {
  return enter<Desc>(desc,
                     [&](Desc& d) { return odbc::setDescField(d, record, field, value, length); });
}

template <typename Char>
SQLRETURN getDescRec(SQLHDESC desc, SQLSMALLINT record, Char* name, SQLSMALLINT capacity,
                     SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLSMALLINT* subType,
                     SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale,
                     SQLSMALLINT* nullable) {
  return enter<Desc>(desc, [&](Desc& d) {
    const SQLRETURN rc = odbc::getDescRec(d, record, charsOut<Char>(name, capacity), nameLength,
                                          type, subType, length, precision, scale, nullable);
    // nameLength alone is converted. length belongs to the described data, and halving it would
    // misreport the column's size.
    toChars<Char>(nameLength);
    return rc;
  });
}

template <typename Char>
SQLRETURN getDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, Char* state,
                     SQLINTEGER* native, Char* message, SQLSMALLINT capacity, SQLSMALLINT* length) {
  // No enter here: the shared function finds and locks the handle itself and keeps its records.
  // state goes along untyped; its width is taken from the TextOut built for message.
  const SQLRETURN rc = odbc::getDiagRec(type, handle, record, state, native,
                                        charsOut<Char>(message, capacity), length);
  toChars<Char>(length);
  return rc;
}

// Counted in bytes, unlike getDiagRec, so length comes back unconverted. It needs no enter for the
// same reason as getDiagRec.
template <typename Char>
SQLRETURN getDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                       SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length) {
  return odbc::getDiagField(type, handle, record, field, value, capacity, length, kWide<Char>);
}

// Catalogue names go through pattern, not input, so that a null argument stays distinct from an
// empty text; types is treated the same way.
template <typename Char>
SQLRETURN tables(SQLHSTMT stmt, Char* catalog, SQLSMALLINT catalogLength, Char* schema,
                 SQLSMALLINT schemaLength, Char* table, SQLSMALLINT tableLength, Char* types,
                 SQLSMALLINT typesLength) {
  return enter<Stmt>(stmt, [&](Stmt& s) {
    return odbc::tables(s, pattern(catalog, catalogLength), pattern(schema, schemaLength),
                        pattern(table, tableLength), pattern(types, typesLength));
  });
}

template <typename Char>
SQLRETURN columns(SQLHSTMT stmt, Char* catalog, SQLSMALLINT catalogLength, Char* schema,
                  SQLSMALLINT schemaLength, Char* table, SQLSMALLINT tableLength, Char* column,
                  SQLSMALLINT columnLength) {
  // The arguments are converted inside the work, after the handle has been found, so a bad handle
  // is refused before the caller's texts are read.
  return enter<Stmt>(stmt, [&](Stmt& s) {
    return odbc::columns(s, pattern(catalog, catalogLength), pattern(schema, schemaLength),
                         pattern(table, tableLength), pattern(column, columnLength));
  });
}

template <typename Char>
SQLRETURN primaryKeys(SQLHSTMT stmt, Char* catalog, SQLSMALLINT catalogLength, Char* schema,
                      SQLSMALLINT schemaLength, Char* table, SQLSMALLINT tableLength) {
  return enter<Stmt>(stmt, [&](Stmt& s) {
    return odbc::primaryKeys(s, pattern(catalog, catalogLength), pattern(schema, schemaLength),
                             pattern(table, tableLength));
  });
}

// Char is deduced from all six pointers together. The shared function receives the primary key's
// three names before the foreign key's three.
template <typename Char>
SQLRETURN foreignKeys(SQLHSTMT stmt, Char* pkCatalog, SQLSMALLINT pkCatalogLength, Char* pkSchema,
                      SQLSMALLINT pkSchemaLength, Char* pkTable, SQLSMALLINT pkTableLength,
                      Char* fkCatalog, SQLSMALLINT fkCatalogLength, Char* fkSchema,
                      SQLSMALLINT fkSchemaLength, Char* fkTable, SQLSMALLINT fkTableLength) {
  return enter<Stmt>(stmt, [&](Stmt& s) {
    return odbc::foreignKeys(s, pattern(pkCatalog, pkCatalogLength),
                             pattern(pkSchema, pkSchemaLength), pattern(pkTable, pkTableLength),
                             pattern(fkCatalog, fkCatalogLength), pattern(fkSchema, fkSchemaLength),
                             pattern(fkTable, fkTableLength));
  });
}

// unique is a number and is the same for both widths, so it passes straight through.
template <typename Char>
SQLRETURN statistics(SQLHSTMT stmt, Char* catalog, SQLSMALLINT catalogLength, Char* schema,
                     SQLSMALLINT schemaLength, Char* table, SQLSMALLINT tableLength,
                     SQLUSMALLINT unique) {
  return enter<Stmt>(stmt, [&](Stmt& s) {
    return odbc::statistics(s, pattern(catalog, catalogLength), pattern(schema, schemaLength),
                            pattern(table, tableLength), unique);
  });
}

// idType comes ahead of the names, and the shared function keeps that order.
template <typename Char>
SQLRETURN specialColumns(SQLHSTMT stmt, SQLUSMALLINT idType, Char* catalog,
                         SQLSMALLINT catalogLength, Char* schema, SQLSMALLINT schemaLength,
                         Char* table, SQLSMALLINT tableLength) {
  return enter<Stmt>(stmt, [&](Stmt& s) {
    return odbc::specialColumns(s, idType, pattern(catalog, catalogLength),
                                pattern(schema, schemaLength), pattern(table, tableLength));
  });
}

template <typename Char>
SQLRETURN procedures(SQLHSTMT stmt, Char* catalog, SQLSMALLINT catalogLength, Char* schema,
                     SQLSMALLINT schemaLength, Char* proc, SQLSMALLINT procLength) {
  return enter<Stmt>(stmt, [&](Stmt& s) {
    return odbc::procedures(s, pattern(catalog, catalogLength), pattern(schema, schemaLength),
                            pattern(proc, procLength));
  });
}

// The last name narrows the result to columns of the matching procedures; a null one leaves them
// unfiltered.
template <typename Char>
SQLRETURN procedureColumns(SQLHSTMT stmt, Char* catalog, SQLSMALLINT catalogLength, Char* schema,
                           SQLSMALLINT schemaLength, Char* proc, SQLSMALLINT procLength,
                           Char* column, SQLSMALLINT columnLength) {
  return enter<Stmt>(stmt, [&](Stmt& s) {
    return odbc::procedureColumns(s, pattern(catalog, catalogLength), pattern(schema, schemaLength),
                                  pattern(proc, procLength), pattern(column, columnLength));
  });
}

}  // namespace varn::odbc::text_entry
