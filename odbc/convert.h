// Conversions between the access layer's values and application buffers, one file per family of
// C types: text (convert_text.cpp), numbers (convert_numeric.cpp), dates and times
// (convert_datetime.cpp), bytes (convert_binary.cpp). This file's functions pick the family.
#pragma once

#include <cstddef>
#include <string>

#include "odbc/diag.h"
#include "odbc/handles.h"
#include "odbc/odbc.h"
#include "varn/sql/value.h"

namespace varn::odbc {

// Where one value goes: the buffer, its size, and the length/indicator words (either may be
// null; they may be the same word).
struct Target {
  SQLSMALLINT cType;
  SQLPOINTER buffer;
  SQLLEN capacity;
  SQLLEN* length;
  SQLLEN* indicator;
};

// A variable-length value read piece by piece: SQLGetData's state between calls.
struct Pieces {
  std::string* whole;  // the value's content in the target's form, filled on the first call
  bool* filled;
  std::size_t* offset;  // bytes already returned
};

// The C type SQL_C_DEFAULT stands for with a column or parameter of this SQL type.
SQLSMALLINT defaultCType(SQLSMALLINT sqlType);

// Writes `v` (NULL included) into `t`. SQL_SUCCESS; SQL_SUCCESS_WITH_INFO with 01004 (text or
// bytes cut, the full length reported) or 01S07 (fraction dropped); SQL_NO_DATA when `pieces`
// has nothing left; SQL_ERROR with its record (22002 NULL without an indicator, 22003, 22018,
// 07006 for a conversion ODBC does not define).
SQLRETURN deliver(const sql::Value& v, const ColumnInfo& column, const Target& t, Pieces* pieces,
                  Diagnostics& diag);

// An application's parameter value: `length` is the octet length the indicator gave (or what
// SQLPutData collected). Fails with a SQLSTATE-mapped record.
SQLRETURN parameterValue(const ParamBinding& p, const void* data, SQLLEN length, sql::Value& out,
                         Diagnostics& diag);

// The size of one element of a column-wise array of this C type (`bufferLength` for the
// variable-length types).
SQLLEN elementSize(SQLSMALLINT cType, SQLLEN bufferLength);

// The families, for deliver and parameterValue.
namespace family {
// Text: the value as text, decimals exactly, date-times in the ODBC literal forms, bytes in hex.
SQLRETURN textOf(const sql::Value& v, const ColumnInfo& column, std::string& out,
                 Diagnostics& diag);
SQLRETURN deliverText(const sql::Value& v, const ColumnInfo& column, const Target& t,
                      Pieces* pieces, Diagnostics& diag);
SQLRETURN deliverNumber(const sql::Value& v, const ColumnInfo& column, const Target& t,
                        Diagnostics& diag);
SQLRETURN deliverDateTime(const sql::Value& v, const ColumnInfo& column, const Target& t,
                          Diagnostics& diag);
SQLRETURN deliverBinary(const sql::Value& v, const ColumnInfo& column, const Target& t,
                        Pieces* pieces, Diagnostics& diag);
// Parameters of each family; answer false when the C type is not theirs.
bool textParameter(const ParamBinding& p, const void* data, SQLLEN length, sql::Value& out);
bool numberParameter(const ParamBinding& p, const void* data, sql::Value& out);
bool dateTimeParameter(const ParamBinding& p, const void* data, sql::Value& out, Diagnostics& diag,
                       SQLRETURN& rc);
bool binaryParameter(const ParamBinding& p, const void* data, SQLLEN length, sql::Value& out);
// Hands out `whole` from `offset` on into a buffer of `capacity` bytes with `terminator` zero
// bytes at the end (0 for bytes, 1 for text, 2 for UTF-16): the rule every piecewise read shares.
SQLRETURN deliverPieces(const std::string& whole, std::size_t& offset, std::size_t terminator,
                        const Target& t, bool piecewise, Diagnostics& diag);
}  // namespace family

}  // namespace varn::odbc
