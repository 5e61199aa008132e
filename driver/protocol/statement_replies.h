// The statement replies: the prepare reply (parameter and column descriptors), the execute reply
// (kind, counts, print output, output values, inserted-row ids, batch row errors, the first row
// page, session changes) and the fetch reply (a further page). Each reader takes the whole reply
// frame, header at 0, whose return code the message has already checked, and reads the body from
// offset 64. A length that runs past the end fails the reader with RUZE_MSG_CHECK_ERROR and no
// partial record is delivered. The offsets are shared with varnlite, which writes these replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/exec_ret_info.h"
#include "driver/types/charset.h"
#include "varn/result.h"

namespace varn::protocol {

namespace preparereply {
inline constexpr std::size_t kRetSqlType = 20;   // 2 bytes
inline constexpr std::size_t kParamCount = 22;   // 2 bytes, unsigned
inline constexpr std::size_t kColumnCount = 24;  // 2 bytes
inline constexpr std::size_t kTrxStatus = 34;    // 4 bytes
}  // namespace preparereply

namespace execreply {
inline constexpr std::size_t kRetSqlType = 20;     // 2 bytes
inline constexpr std::size_t kColumnCount = 22;    // 2 bytes
inline constexpr std::size_t kUpdateCount = 24;    // 8 bytes
inline constexpr std::size_t kOutParamCount = 32;  // 2 bytes
inline constexpr std::size_t kUpdatable = 34;      // 1 byte
inline constexpr std::size_t kPageRows = 35;       // 2 bytes
inline constexpr std::size_t kPrintLength = 39;    // 4 bytes
inline constexpr std::size_t kRowId = 43;          // 8 bytes, other kinds than query and call
inline constexpr std::size_t kBatchLayout = 43;    // 1 byte, queries and calls: 2 = batch layout
inline constexpr std::size_t kRowIdColumn = 44;    // 2 bytes, queries and calls
inline constexpr std::size_t kExecId = 51;         // 4 bytes
inline constexpr std::size_t kRsCacheOffset = 55;  // 4 bytes
inline constexpr std::size_t kListFlags = 59;      // 1 byte
inline constexpr std::size_t kTrxStatus = 60;      // 4 bytes
inline constexpr std::uint8_t kUpdateCountList = 0x01;
inline constexpr std::uint8_t kInsertedIdList = 0x02;
inline constexpr std::uint8_t kBatchLayoutMark = 2;
}  // namespace execreply

namespace fetchreply {
inline constexpr std::size_t kTotalRows = 20;  // 8 bytes
inline constexpr std::size_t kPageRows = 28;   // 4 bytes
}  // namespace fetchreply

// The entry of updateCounts of a row the server reported as failed.
inline constexpr std::int64_t kFailedRow = -3;

// What a reader needs from the statement and the session.
struct ReplyContext {
  std::string_view charset{kGb18030};         // session text
  std::string_view messageCharset{kGb18030};  // the server's error texts
  CharsetCodec* codec = nullptr;
  std::int32_t msgVersion = 8;
  bool readBaseColName = false;
  // ioType of each bound parameter, in order: output values are read for 1 and 2.
  std::span<const std::int8_t> boundIoTypes;
  // The request asked for inserted-row ids (execute always; prepare when executing directly).
  bool askedForIds = true;
  // The statement's column count, for a page whose reply brings no descriptors.
  std::uint32_t currentColumnCount = 0;
  // The descriptor bytes the statement's columns were decoded from. A reply that repeats them byte
  // for byte describes the same columns: they are skipped, and the reply carries no columns.
  std::span<const std::uint8_t> heldColumnBytes;
};

Result<execRetInfo> decodePrepareReply(ByteBuffer& frame, const ReplyContext& context);
Result<execRetInfo> decodeExecuteReply(ByteBuffer& frame, const ReplyContext& context);
// `columnCount` and `batchLayout` are the result set's; `updateCount` becomes the row total. The
// page is read into `storage` (see readRowPage).
Result<execRetInfo> decodeFetchReply(ByteBuffer& frame, std::uint32_t columnCount, bool batchLayout,
                                     RowData storage = {});

// Whether a transaction status reports the transaction finished.
constexpr bool transactionFinished(std::int32_t trxStatus) {
  const std::int32_t low = trxStatus & 0xFFF;
  return low == 0 || low == 32 || low == 64;
}

}  // namespace varn::protocol
