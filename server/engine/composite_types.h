// The composite types varnlite serves: a fixed set, described by SF_DESCRIBE_TYPE and usable as
// declared column types and as procedure parameters. Values of them are kept as the layout the
// client sends (a BLOB to SQLite) and sent back as they were.
//
//   VL_INT_ARRAY   ARRAY of INT
//   VL_INT_SARRAY  SARRAY of 3 INT
//   VL_POINT       CLASS (X INT, LABEL VARCHAR(50))
//   VL_ITEM        RECORD (ID BIGINT, NAME VARCHAR(40), AMOUNT DECIMAL(20,4), SEEN TIMESTAMP(6),
//                  OK BOOLEAN, DOC CLOB, DATA BLOB)
//   VL_SHAPE       RECORD (NAME VARCHAR(20), CENTER VL_POINT, SIZES VL_INT_ARRAY)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varn/result.h"

struct sqlite3;

namespace varn::server {

struct CompositeType {
  std::string name;
  std::int32_t code = 0;
  std::int32_t elementCode = 0;  // arrays
  // The type descriptor as the server sends it after a column or parameter descriptor list.
  std::vector<std::uint8_t> descriptor;
};

std::span<const CompositeType> builtinCompositeTypes();

// A built-in type by name, without regard to case, with or without the schema "SYSDBA.".
const CompositeType* findCompositeType(std::string_view name);

// SF_DESCRIBE_TYPE(name): the type's descriptor as a BLOB; an unknown name is an error.
Status installCompositeRoutines(sqlite3* db);

}  // namespace varn::server
