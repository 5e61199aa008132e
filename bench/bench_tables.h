// The tables the end-to-end benchmarks read and write on varnlite: rows of (BIGINT, VARCHAR(32),
// DECIMAL(18,4), DATETIME), the mix a typical report query returns, filled by the server itself.
#pragma once

#include <cstdint>
#include <string>

namespace varn::bench {

// BENCH_ROWS is read; BENCH_INSERT has the same columns and is written.
inline constexpr const char* kVarnliteCreateRows =
    "CREATE TABLE BENCH_ROWS(ID BIGINT PRIMARY KEY, NAME VARCHAR(32), AMOUNT DECIMAL(18,4), "
    "CREATED DATETIME)";
inline constexpr const char* kVarnliteCreateInsert =
    "CREATE TABLE BENCH_INSERT(ID BIGINT, NAME VARCHAR(32), AMOUNT DECIMAL(18,4), "
    "CREATED DATETIME)";
inline constexpr const char* kVarnliteSelectRows =
    "SELECT ID, NAME, AMOUNT, CREATED FROM BENCH_ROWS";

// Rows 1..n: names of exactly 32 characters, four decimals, one second apart from 2023-11-14.
inline std::string varnliteFillRows(std::int64_t n) {
  return "INSERT INTO BENCH_ROWS WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N "
         "WHERE I < " +
         std::to_string(n) +
         ") SELECT I, 'customer name ' || printf('%018d', I), I * 37 + 0.1250, "
         "strftime('%Y-%m-%d %H:%M:%f', 1700000000 + I, 'unixepoch') FROM N";
}

}  // namespace varn::bench
