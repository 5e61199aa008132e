// What a filter reads from a call's result: the error it failed with, if any.
#pragma once

#include "varn/result.h"
#include "varn/sql/driver.h"

namespace varn::driver {

template <typename T>
const Error* failureOf(const Result<T>& result) {
  return result.ok() ? nullptr : &result.error();
}

// Rows that failed inside a batch that ran are its failure too.
inline const Error* failureOf(const Result<sql::BatchResult>& result) {
  if (!result.ok()) return &result.error();
  return result->failure ? &*result->failure : nullptr;
}

}  // namespace varn::driver
