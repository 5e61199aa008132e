// Texts across the ODBC boundary: UTF-8 inside the driver, UTF-16 at the wide entry points, and
// the output rules every string-returning function shares (truncation is 01004 with the full
// length, a negative buffer length is HY090).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "odbc/diag.h"
#include "odbc/odbc.h"

namespace varn::odbc {

// An input string: `length` characters, or NUL-terminated for SQL_NTS; nullopt for a negative
// length other than SQL_NTS (HY090) — a null pointer is the empty text.
std::optional<std::string> inText(const SQLCHAR* s, SQLINTEGER length);
std::optional<std::string> inWide(const SQLWCHAR* s, SQLINTEGER length);

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// Copies `text` into a character buffer of `capacity` bytes, NUL-terminated, and writes the full
// length in bytes to `length`. Adds 01004 and answers false when it did not fit.
bool outText(std::string_view text, SQLPOINTER buffer, SQLLEN capacity, SQLLEN* length,
             Diagnostics& diag);
// The same into a UTF-16 buffer; `capacity` and `length` count bytes when `inBytes`, characters
// otherwise (as each wide function defines).
bool outWide(std::string_view text, SQLPOINTER buffer, SQLLEN capacity, SQLLEN* length,
             bool inBytes, Diagnostics& diag);

// Narrower length pointers of the same rule.
template <typename Length>
bool outTextAs(std::string_view text, SQLPOINTER buffer, SQLLEN capacity, Length* length,
               Diagnostics& diag) {
  SQLLEN full = 0;
  const bool fit = outText(text, buffer, capacity, &full, diag);
  if (length) *length = static_cast<Length>(full);
  return fit;
}
template <typename Length>
bool outWideAs(std::string_view text, SQLPOINTER buffer, SQLLEN capacity, Length* length,
               bool inBytes, Diagnostics& diag) {
  SQLLEN full = 0;
  const bool fit = outWide(text, buffer, capacity, &full, inBytes, diag);
  if (length) *length = static_cast<Length>(full);
  return fit;
}

}  // namespace varn::odbc
