// A statement parameter: its column descriptor plus what binding has decided about it. A
// statement keeps two lists of them: as the prepare reply describes the parameters, and as the
// driver sends them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "driver/types/column.h"

namespace varn::types {

// Who decides a parameter's type.
enum class TypeFlag : std::uint8_t {
  kUndescribed = 0,  // no description has arrived yet
  kServer = 1,       // the server fixes the type
  kClient = 2,       // the type is open and the client value decides
};

enum class IoType : std::int8_t {
  kUnbound = -1,
  kIn = 0,
  kOut = 1,
  kInOut = 2,
};

struct Parameter {
  Column column;
  TypeFlag typeFlag = TypeFlag::kUndescribed;
  IoType ioType = IoType::kUnbound;
  std::int32_t outJType = std::numeric_limits<std::int32_t>::min();
  std::int32_t outScale = -1;
  std::string outObjectName;
  bool hasDefault = false;
  // The statement that fetches a CURSOR parameter's result set is kept by the statement object,
  // by parameter index: this layer knows no statements.
};

}  // namespace varn::types
