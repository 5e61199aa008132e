// The statement requests: allocate and free a handle, prepare (optionally executing at once),
// execute with rows of parameter values, move to the next result set, fetch a page. Each encoder
// writes its command's header fields and body into a frame that already holds the 64-byte header;
// the caller's message sets the command and statement handle. The offsets are shared with
// varnlite, which reads these requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/exec_ret_info.h"
#include "driver/types/charset.h"
#include "driver/types/column.h"
#include "varn/result.h"

namespace varn::protocol {

// Every request that runs SQL carries the auto-commit mode here.
inline constexpr std::size_t kAutoCommitOffset = 20;

// Allocate statement (3): request and reply share the byte; in the reply 1 asks for base names.
namespace alloc {
inline constexpr std::size_t kFlag = 20;
}

namespace prepare {
inline constexpr std::size_t kExecuteDirectly = 21;
inline constexpr std::size_t kOne23 = 23;
inline constexpr std::size_t kRowLimit = 27;  // 8 bytes
inline constexpr std::size_t kBatchRows = 35;
inline constexpr std::size_t kReturnIds = 38;
inline constexpr std::size_t kQueryTimeout = 41;  // 4 bytes
inline constexpr std::size_t kInnerExec = 45;
inline constexpr std::uint8_t kBatchRowsWanted = 2;
}  // namespace prepare

namespace execute {
inline constexpr std::size_t kParamCount = 21;  // 2 bytes; 65536 travels as 0
inline constexpr std::size_t kOne23 = 23;
inline constexpr std::size_t kRowCount = 24;         // 8 bytes
inline constexpr std::size_t kCursorUpdateRow = 32;  // 8 bytes
inline constexpr std::size_t kRowLimit = 40;         // 8 bytes
inline constexpr std::size_t kOne48 = 48;
inline constexpr std::size_t kErrorFlags = 49;
inline constexpr std::size_t kQueryTimeout = 52;    // 4 bytes; -1 for none
inline constexpr std::size_t kAllowMaxErrors = 56;  // 4 bytes
inline constexpr std::size_t kInnerExec = 60;
inline constexpr std::size_t kOptZero62 = 62;  // execute with constants only: 0
}  // namespace execute

namespace moreresults {
inline constexpr std::size_t kMode = 20;  // 2 bytes
inline constexpr std::uint16_t kNextResultSet = 0;
inline constexpr std::uint16_t kCursorValue = 1;
}  // namespace moreresults

namespace fetch {
inline constexpr std::size_t kStart = 20;      // 8 bytes
inline constexpr std::size_t kWanted = 28;     // 8 bytes
inline constexpr std::size_t kCursorId = 36;   // 2 bytes
inline constexpr std::size_t kPageBytes = 38;  // 4 bytes
}  // namespace fetch

// Value markers in a 2-byte value length, in requests and replies.
namespace marker {
inline constexpr std::uint16_t kMaxShortLength = 65280;
inline constexpr std::uint16_t kLobBlock = 65531;
inline constexpr std::uint16_t kNull = 65534;
inline constexpr std::uint16_t kLongLength = 65535;
}  // namespace marker

inline constexpr std::int64_t kNoRowLimit = std::numeric_limits<std::int64_t>::max();
inline constexpr std::size_t kMaxParameters = 65536;

// The row limit sent with prepare and execute: none when maxRows is below 1 or results may be
// cached (a cached result must be whole).
std::int64_t rowLimit(std::int64_t maxRows, bool resultSetCache);

struct PrepareRequest {
  bool autoCommit = true;
  bool executeDirectly = false;
  std::int64_t maxRows = 0;
  bool resultSetCache = false;
  bool batchRows = false;  // the session wants the batch row layout
  std::int32_t msgVersion = 8;
  std::int32_t queryTimeout = 0;  // seconds
  bool innerExec = false;
  std::string_view sql;  // UTF-8; sent in the session character set
};

// Whether the prepare reply will carry inserted-row ids (asked for by header byte 38).
bool prepareAsksForIds(const PrepareRequest& request);

Status encodePrepare(ByteBuffer& frame, const PrepareRequest& request, std::string_view charset,
                     CharsetCodec& codec);

// One value of a parameter row. `output` values send nothing (output-only parameters); a
// `cursor` value names the statement the server opens the cursor's result set on. A large object
// goes as the control block of a server value (`bytes`), or was streamed before the execute.
struct ParamValue {
  enum class Kind { Value, Null, Output, Cursor, ControlBlock, Streamed };
  Kind kind = Kind::Null;
  std::span<const std::uint8_t> bytes;  // the value in server form; not owned
  std::int32_t cursorStatement = 0;     // for a cursor: that statement's handle
};

struct ParamDescriptor {
  std::int8_t ioType = 0;
  types::WireType type;
};

struct ExecuteRequest {
  bool autoCommit = true;
  std::span<const ParamDescriptor> params;
  std::span<const std::vector<ParamValue>> rows;  // each exactly params.size() long
  std::int64_t cursorUpdateRow = 0;
  std::int64_t maxRows = 0;
  bool resultSetCache = false;
  bool continueBatchOnError = false;
  bool multiRowsError = false;
  std::int32_t queryTimeout = 0;
  std::int32_t batchAllowMaxErrors = 0;
  bool innerExec = false;
  std::int32_t msgVersion = 8;
};

// The parameter descriptors of an execute or pre-execute body.
void appendParamDescriptors(ByteBuffer& frame, std::span<const ParamDescriptor> params);

// More than kMaxParameters fails with RUZE_PARAM_COUNT_LIMIT, a value longer than the short form
// where the long form is not allowed with RUZE_DATA_TOO_LONG; nothing is left half written that a
// caller could send, since the caller sends only on success.
Status encodeExecute(ByteBuffer& frame, const ExecuteRequest& request);

// Execute with constants (91): the execute header for one row of `constants`, then the SQL text
// with its literals replaced by "?", the constants' descriptors and their values. Fails as
// encodeExecute does.
struct OptExecuteRequest {
  ExecuteRequest execute;  // params and rows: the constants, as one row
  std::string_view sql;    // UTF-8; sent in the session character set
};
Status encodeOptExecute(ByteBuffer& frame, const OptExecuteRequest& request,
                        std::string_view charset, CharsetCodec& codec);

void encodeAllocStatement(ByteBuffer& frame);
void encodeMoreResults(ByteBuffer& frame, std::uint16_t mode);

// The page size a fetch asks for: averageRowSize x fetchSize clamped to 32..65536 when both are
// known, else 0 (the server decides).
std::int32_t fetchPageBytes(std::int64_t averageRowSize, std::int64_t fetchSize);
void encodeFetch(ByteBuffer& frame, std::int64_t start, std::int16_t cursorId,
                 std::int32_t pageBytes);

}  // namespace varn::protocol
