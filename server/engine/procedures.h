// The built-in procedures a CALL can name: each declares its parameters (input, output or both,
// with fixed types) and runs as one SQL query over its parameters, whose single row holds the
// output values. They let clients exercise output parameters against SQLite, which has none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/type_map.h"

namespace varn::server {

inline constexpr std::int8_t kParamIn = 0;
inline constexpr std::int8_t kParamOut = 1;
inline constexpr std::int8_t kParamInOut = 2;

struct ParameterInfo {
  std::string name;
  ColumnType type;
  std::int8_t ioType = kParamIn;
};

struct Procedure {
  std::string name;
  std::vector<ParameterInfo> params;
  // A query whose markers ?1, ?2, ... are the parameters in order (output-only ones NULL; a body
  // may use only the first few), returning one row: one column per output or input-output
  // parameter, in order.
  std::string body;
  // For a procedure with CURSOR parameters: a query over the same markers whose rows a cursor
  // opened by the call reads. The body's column for a CURSOR parameter decides: NULL leaves the
  // cursor NULL, any other value opens it.
  std::string cursorBody;
  // Called as a function, "BEGIN ? = NAME(?, ...); END;": the first parameter is its result.
  bool function = false;
};

// SP_ADD(A IN BIGINT, B IN OUT BIGINT, C OUT VARCHAR(60)): B becomes A + B, C "sum " and B.
// SP_TYPES(TI TINYINT, SI SMALLINT, I INT, BI BIGINT, D DECIMAL(10,2), R REAL, F DOUBLE,
//   V VARCHAR(20), DT DATE, TS TIMESTAMP(6), BIN VARBINARY(8), BO BIT named boolean, BL BOOLEAN,
//   N INT): all output, fixed values, N NULL.
// SP_ECHO_<TYPE>(X IN type, Y OUT type): Y is X, for TINYINT, SMALLINT, INT, BIGINT,
//   DECIMAL(20,4), REAL, DOUBLE, CHAR(10), VARCHAR(8188), VARBINARY(16), DATE, TIME(3),
//   TIMESTAMP(6), TIMESTAMP_TZ (TIMESTAMP(6) WITH TIME ZONE), BIT, BOOLEAN, BLOB and CLOB.
// SP_OPEN_ROWS(N IN INT, C OUT CURSOR): C reads the rows 1..N of one BIGINT column N; N NULL
//   gives a NULL cursor, N 0 an empty one.
// SP_ECHO_<TYPE>(X IN type, Y OUT type) also for each built-in composite type (composite_types.h).
// SF_DESCRIBE_TYPE(NAME IN VARCHAR) RETURN BLOB, a function: a composite type's descriptor.
std::span<const Procedure> builtinProcedures();

// The procedure a "CALL NAME(?, ...)" text names (name without regard to case), or a function a
// "BEGIN ? = NAME(?, ...); END;" text names, when it is one of the built-ins and every argument
// is a ? marker, one per parameter. `error` explains a text that names a built-in wrongly.
struct CallMatch {
  const Procedure* procedure = nullptr;
  std::string error;
};
std::optional<CallMatch> matchCall(std::string_view sql);

}  // namespace varn::server
