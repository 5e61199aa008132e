// What every SQL* entry point does before the work: find the handle (SQL_INVALID_HANDLE for
// anything that is not a live one of the asked type), take its lock (a statement's connection
// first, so that its statements never race on the one session), and clear its diagnostics.
#pragma once

#include <mutex>

#include "odbc/impl.h"

namespace varn::odbc {

template <typename T, typename Work>
SQLRETURN enter(SQLHANDLE handle, Work&& work) {
  T* h = handleAs<T>(handle);
  if (!h) return SQL_INVALID_HANDLE;
  if constexpr (std::is_same_v<T, Stmt>) {
    std::scoped_lock guard(h->dbc->lock, h->lock);
    h->diag.clear();
    return work(*h);
  } else if constexpr (std::is_same_v<T, Desc>) {
    // A descriptor is its statement's bindings: it is worked on under the statement's locks.
    std::scoped_lock guard(h->stmt->dbc->lock, h->stmt->lock);
    h->diag.clear();
    return work(*h);
  } else {
    std::lock_guard guard(h->lock);
    h->diag.clear();
    return work(*h);
  }
}

// An input text of an entry point; on a bad length the record is added and nullopt returned.
template <typename Char>
std::optional<std::string> input(const Char* s, SQLINTEGER length, Diagnostics& diag) {
  std::optional<std::string> text;
  if constexpr (std::is_same_v<Char, SQLWCHAR>) {
    text = inWide(s, length);
  } else {
    text = inText(s, length);
  }
  if (!text) diag.error("HY090", "Invalid string or buffer length");
  return text;
}

// A catalogue argument: nullopt for a null pointer, as ODBC tells "no filter" from "".
template <typename Char>
OptText pattern(const Char* s, SQLSMALLINT length) {
  if (!s) return std::nullopt;
  if constexpr (std::is_same_v<Char, SQLWCHAR>) {
    return inWide(s, length);
  } else {
    return inText(s, length);
  }
}

}  // namespace varn::odbc
