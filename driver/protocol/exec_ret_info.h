// What one prepare, execute, more-results or fetch reply reports: the statement kind, counts, the
// row page, output values, print output, inserted-row ids, batch row errors and the session
// settings the statement changed. Filled by the reply readers (statement_replies.h), read by the
// statement and rows objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/protocol/row_data.h"
#include "driver/types/column.h"
#include "driver/types/parameter.h"

namespace varn::protocol {

// One value as the server sent it; nullopt is SQL NULL.
using WireValue = std::optional<std::vector<std::uint8_t>>;

using types::Parameter;

inline constexpr std::int8_t kIoInput = 0;
inline constexpr std::int8_t kIoOutput = 1;
inline constexpr std::int8_t kIoInOut = 2;

// One failed row of a batch the server went on with.
struct BatchRowError {
  std::int32_t row = 0;
  std::int32_t code = 0;
  std::string text;
};

// Session settings a statement changed; each is set only when the reply carried it.
struct SessionChanges {
  std::optional<std::string> schema;
  std::optional<std::int16_t> localTimezone;
  std::optional<std::int16_t> isoLevel;
  std::optional<bool> readOnly;
  std::optional<std::string> formatDate;
  std::optional<std::string> formatTime;
  std::optional<std::string> formatTimestamp;
  std::optional<std::string> formatTimestampTz;
  std::optional<std::string> formatTimeTz;
  std::optional<std::uint8_t> oracleDateLanguage;
  std::optional<std::int32_t> trxStatus;
};

// Statement kinds (`retSqlType`) the client acts on.
namespace sqltype {
inline constexpr std::int16_t kExplain = 149;
inline constexpr std::int16_t kSetSchema = 153;
inline constexpr std::int16_t kInsert = 157;
inline constexpr std::int16_t kDelete = 158;
inline constexpr std::int16_t kUpdate = 159;
inline constexpr std::int16_t kSelect = 160;
inline constexpr std::int16_t kCall = 162;
inline constexpr std::int16_t kSetTimeZone = 165;
inline constexpr std::int16_t kSetTransaction = 166;
inline constexpr std::int16_t kSetDateFormat = 251;
inline constexpr std::int16_t kSetTimeFormat = 252;
inline constexpr std::int16_t kSetTimestampFormat = 253;
inline constexpr std::int16_t kSetTimestampTzFormat = 254;
inline constexpr std::int16_t kSetTimeTzFormat = 255;
inline constexpr std::int16_t kSetDateLanguage = 256;
}  // namespace sqltype

// The warning code of a batch that went on past failed rows.
inline constexpr std::int32_t kBatchWithErrors = 121;

struct execRetInfo {
  // One per bound parameter, nullopt for non-output ones; empty when none is an output.
  std::vector<WireValue> outParamDatas;
  bool hasResultSet = false;
  RowData rsDatas;
  std::int64_t rsSizeof = 0;  // page bytes, for estimating the row size of later fetches
  std::int32_t rsCacheOffset = 0;
  bool rsBdta = false;
  bool rsUpdatable = false;
  std::vector<std::int32_t> tbIds;
  std::vector<std::int64_t> tbTss;
  std::int32_t printLen = 0;
  std::string printMsg;
  std::string explain;
  std::int64_t updateCount = 0;
  std::vector<std::int64_t> updateCounts;
  std::int64_t rowid = -1;
  std::int64_t lastInsertId = 0;
  std::int16_t retSqlType = -1;
  std::int32_t execId = 0;
  std::vector<Parameter> serverParams;
  std::string nativeSQL;

  // Column descriptors, when the reply carried them; they replace the statement's.
  std::optional<std::vector<types::Column>> columns;
  // The bytes `columns` was decoded from, for the statement to hold against the next reply.
  std::vector<std::uint8_t> columnBytes;
  std::vector<BatchRowError> rowErrors;
  SessionChanges changes;
};

}  // namespace varn::protocol
