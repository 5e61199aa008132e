#include "driver/protocol/statement_replies.h"

#include <algorithm>
#include <string>

#include "driver/errors.h"
#include "driver/protocol/descriptors.h"
#include "driver/protocol/header.h"
#include "driver/protocol/row_page.h"

namespace varn::protocol {
namespace {

Error malformed(const std::string& what) {
  return errors::RUZE_MSG_CHECK_ERROR.raise("\t" + what);
}

// A 4-byte count of 8-byte numbers, then the numbers.
Result<std::vector<std::int64_t>> readInt64List(ByteBuffer& buffer, const char* what) {
  VARN_ASSIGN_OR_RETURN(std::uint32_t count, buffer.readInt<std::uint32_t>());
  // Dividing the bytes left, instead of multiplying the count, cannot overflow and also bounds the
  // allocation below. With 39 bytes left, 39 / 8 = 4, so a count of 5 fails.
  if (std::size_t{count} > buffer.remaining() / 8) {
    return malformed(std::string(what) + " run past the reply");
  }
  std::vector<std::int64_t> values(count);
  for (std::int64_t& value : values) {
    VARN_ASSIGN_OR_RETURN(value, buffer.readInt<std::int64_t>());
  }
  return values;
}

Status readBatchRowErrors(ByteBuffer& buffer, const ReplyContext& context, execRetInfo& info) {
  VARN_TRY(buffer.skip(4));
  VARN_ASSIGN_OR_RETURN(std::uint32_t count, buffer.readInt<std::uint32_t>());
  if (std::size_t{count} > buffer.remaining() / 10) {
    return malformed("batch row errors run past the reply");
  }
  info.rowErrors.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    BatchRowError error;
    VARN_ASSIGN_OR_RETURN(error.row, buffer.readInt<std::int32_t>());
    VARN_ASSIGN_OR_RETURN(error.code, buffer.readInt<std::int32_t>());
    VARN_ASSIGN_OR_RETURN(error.text, buffer.readShortString(context.messageCharset, *context.codec,
                                                             Decoding::kReplacing));
    if (error.row >= 0 && static_cast<std::size_t>(error.row) < info.updateCounts.size()) {
      info.updateCounts[error.row] = kFailedRow;
    }
    info.rowErrors.push_back(std::move(error));
  }
  return okStatus();
}

// Reads up to three sections in wire order: update counts, inserted ids, row errors.
Status readDataChange(ByteBuffer& frame, const ReplyContext& context, std::uint8_t listFlags,
                      execRetInfo& info) {
  if ((listFlags & execreply::kUpdateCountList) != 0) {
    VARN_ASSIGN_OR_RETURN(info.updateCounts, readInt64List(frame, "update counts"));
  }
  if ((listFlags & execreply::kInsertedIdList) != 0) {
    // Below message version 3 the list flag alone decides; from 3 on the request must also have
    // asked for the ids.
    if (context.msgVersion < 3 || context.askedForIds) {
      VARN_ASSIGN_OR_RETURN(std::vector<std::int64_t> ids, readInt64List(frame, "inserted ids"));
      // The last id wins: {7, 8, 9} gives 9, and an empty list gives 0.
      info.lastInsertId = ids.empty() ? 0 : ids.back();
    }
  } else if (info.updateCount == 1) {
    // With no list and exactly one affected row, the row id from the header, already read by
    // decodeExecuteReply, serves as the inserted id.
    info.lastInsertId = info.rowid;
  }
  // The return code is looked at again because a batch that ran with row errors still gets this
  // far, and only this code tells that an error list follows.
  VARN_ASSIGN_OR_RETURN(std::int32_t returnCode, frame.getInt<std::int32_t>(kReturnCodeOffset));
  if (returnCode == kBatchWithErrors) VARN_TRY(readBatchRowErrors(frame, context, info));
  return okStatus();
}

// The `count` column descriptors at the cursor into `info`, with the bytes they came from; or,
// when they repeat the statement's byte for byte, skipped. The held bytes are exactly what decoding
// `count` descriptors took last time (with the same character set and base-name setting), and the
// decoder decides from nothing but the bytes it reads: it would take them again and give the same
// columns.
Status readColumnsUnlessHeld(ByteBuffer& frame, const ReplyContext& context, std::uint16_t count,
                             execRetInfo& info) {
  // Taken before anything is read, so that it still begins at the first descriptor once the cursor
  // has moved on.
  const std::span<const std::uint8_t> rest =
      frame.bytes().subspan(static_cast<std::size_t>(frame.cursor()));
  const std::span<const std::uint8_t> held = context.heldColumnBytes;
  // The size test must come before std::equal, which reads as many bytes from `rest` as `held`
  // has. An empty `held` is ruled out because it would match anything and skip no bytes.
  if (count == context.currentColumnCount && !held.empty() && rest.size() >= held.size() &&
      std::equal(held.begin(), held.end(), rest.begin())) {
    // `info.columns` stays untouched here, which tells the caller to keep the columns it has.
    return frame.skip(static_cast<std::int64_t>(held.size()));
  }
  const std::int64_t start = frame.cursor();
  VARN_ASSIGN_OR_RETURN(info.columns, readColumns(frame, count, context.readBaseColName,
                                                  context.charset, *context.codec));
  // The distance the cursor moved is the exact size of the descriptors: from 64 to 190, the first
  // 126 bytes of `rest` are kept for the next comparison.
  info.columnBytes.assign(rest.begin(), rest.begin() + (frame.cursor() - start));
  return okStatus();
}

Status readResultSet(ByteBuffer& frame, const ReplyContext& context, std::uint16_t columnCount,
                     std::uint16_t pageRows, std::int16_t rowIdColumn, execRetInfo& info) {
  // A reply without descriptors still needs a column count to split its rows, so the statement's
  // current one stands in.
  std::uint32_t effectiveColumns = context.currentColumnCount;
  if (columnCount > 0) {
    VARN_TRY(readColumnsUnlessHeld(frame, context, columnCount, info));
    effectiveColumns = columnCount;
  }
  VARN_ASSIGN_OR_RETURN(RowPage page,
                        readRowPage(frame, effectiveColumns, pageRows, info.rsBdta, rowIdColumn));
  info.rsDatas = std::move(page.rows);
  info.rsSizeof = page.byteSize;
  // The trailer lies directly behind the rows, so it can be read only after readRowPage has moved
  // the cursor past them. The offset serves here just as a yes or no: 1 or more means a trailer is
  // present.
  if (info.rsCacheOffset >= 1) VARN_TRY(readTableVersions(frame, info.tbIds, info.tbTss));
  return okStatus();
}

Status readSessionChange(ByteBuffer& frame, const ReplyContext& context, execRetInfo& info) {
  SessionChanges& changes = info.changes;
  CharsetCodec& codec = *context.codec;
  switch (info.retSqlType) {
    case sqltype::kExplain: {
      VARN_ASSIGN_OR_RETURN(info.explain,
                            frame.readLongString(context.charset, codec, Decoding::kReplacing));
      break;
    }
    case sqltype::kSetSchema: {
      VARN_ASSIGN_OR_RETURN(changes.schema, frame.readLongString(context.charset, codec));
      break;
    }
    case sqltype::kSetTimeZone: {
      VARN_ASSIGN_OR_RETURN(changes.localTimezone, frame.readInt<std::int16_t>());
      break;
    }
    case sqltype::kSetTransaction: {
      VARN_ASSIGN_OR_RETURN(changes.isoLevel, frame.readInt<std::int16_t>());
      VARN_ASSIGN_OR_RETURN(std::uint8_t readOnly, frame.readInt<std::uint8_t>());
      changes.readOnly = readOnly == 1;
      break;
    }
    case sqltype::kSetDateFormat: {
      VARN_ASSIGN_OR_RETURN(changes.formatDate, frame.readByteString(context.charset, codec));
      break;
    }
    case sqltype::kSetTimeFormat: {
      VARN_ASSIGN_OR_RETURN(changes.formatTime, frame.readByteString(context.charset, codec));
      break;
    }
    case sqltype::kSetTimestampFormat: {
      VARN_ASSIGN_OR_RETURN(changes.formatTimestamp, frame.readByteString(context.charset, codec));
      break;
    }
    case sqltype::kSetTimestampTzFormat: {
      VARN_ASSIGN_OR_RETURN(changes.formatTimestampTz,
                            frame.readByteString(context.charset, codec));
      break;
    }
    case sqltype::kSetTimeTzFormat: {
      VARN_ASSIGN_OR_RETURN(changes.formatTimeTz, frame.readByteString(context.charset, codec));
      break;
    }
    case sqltype::kSetDateLanguage: {
      VARN_ASSIGN_OR_RETURN(changes.oracleDateLanguage, frame.readInt<std::uint8_t>());
      break;
    }
    default:
      break;
  }
  return okStatus();
}

}  // namespace

// The parameter descriptors come before the column descriptors in the body, so they have to be
// decoded even by a caller that wants only the columns.
Result<execRetInfo> decodePrepareReply(ByteBuffer& frame, const ReplyContext& context) {
  execRetInfo info;
  VARN_ASSIGN_OR_RETURN(info.retSqlType, frame.getInt<std::int16_t>(preparereply::kRetSqlType));
  VARN_ASSIGN_OR_RETURN(std::uint16_t paramCount,
                        frame.getInt<std::uint16_t>(preparereply::kParamCount));
  VARN_ASSIGN_OR_RETURN(std::uint16_t columnCount,
                        frame.getInt<std::uint16_t>(preparereply::kColumnCount));
  VARN_ASSIGN_OR_RETURN(std::int32_t trxStatus,
                        frame.getInt<std::int32_t>(preparereply::kTrxStatus));
  info.changes.trxStatus = trxStatus;
  VARN_TRY(frame.setCursor(kHeaderSize));
  VARN_ASSIGN_OR_RETURN(info.serverParams,
                        readParameters(frame, paramCount, context.charset, *context.codec));
  if (columnCount > 0) {
    VARN_TRY(readColumnsUnlessHeld(frame, context, columnCount, info));
  } else {
    // An explicit empty list says that the statement has no result columns, as opposed to an
    // untouched one, which means the held columns still apply.
    info.columns = std::vector<types::Column>{};
  }
  return info;
}

Result<execRetInfo> decodeExecuteReply(ByteBuffer& frame, const ReplyContext& context) {
  using namespace execreply;
  execRetInfo info;
  VARN_ASSIGN_OR_RETURN(info.retSqlType, frame.getInt<std::int16_t>(kRetSqlType));
  VARN_ASSIGN_OR_RETURN(std::uint16_t columnCount, frame.getInt<std::uint16_t>(kColumnCount));
  VARN_ASSIGN_OR_RETURN(info.updateCount, frame.getInt<std::int64_t>(kUpdateCount));
  VARN_ASSIGN_OR_RETURN(std::uint8_t updatable, frame.getInt<std::uint8_t>(kUpdatable));
  info.rsUpdatable = updatable != 0;
  VARN_ASSIGN_OR_RETURN(std::uint16_t pageRows, frame.getInt<std::uint16_t>(kPageRows));
  VARN_ASSIGN_OR_RETURN(info.printLen, frame.getInt<std::int32_t>(kPrintLength));
  const bool isQuery = info.retSqlType == sqltype::kSelect || info.retSqlType == sqltype::kCall;
  std::int16_t rowIdColumn = -1;
  if (isQuery) {
    VARN_ASSIGN_OR_RETURN(std::uint8_t layout, frame.getInt<std::uint8_t>(kBatchLayout));
    info.rsBdta = layout == kBatchLayoutMark;
    VARN_ASSIGN_OR_RETURN(rowIdColumn, frame.getInt<std::int16_t>(kRowIdColumn));
  } else {
    VARN_ASSIGN_OR_RETURN(info.rowid, frame.getInt<std::int64_t>(kRowId));
  }
  VARN_ASSIGN_OR_RETURN(info.execId, frame.getInt<std::int32_t>(kExecId));
  VARN_ASSIGN_OR_RETURN(info.rsCacheOffset, frame.getInt<std::int32_t>(kRsCacheOffset));
  VARN_ASSIGN_OR_RETURN(std::uint8_t listFlags, frame.getInt<std::uint8_t>(kListFlags));
  VARN_ASSIGN_OR_RETURN(std::int32_t trxStatus, frame.getInt<std::int32_t>(kTrxStatus));
  info.changes.trxStatus = trxStatus;

  VARN_TRY(frame.setCursor(kHeaderSize));
  if (info.printLen > 0) {
    VARN_ASSIGN_OR_RETURN(info.printMsg,
                          frame.readString(static_cast<std::size_t>(info.printLen), context.charset,
                                           *context.codec, Decoding::kReplacing));
  }
  for (std::size_t i = 0; i < context.boundIoTypes.size(); ++i) {
    const std::int8_t ioType = context.boundIoTypes[i];
    if (ioType != kIoOutput && ioType != kIoInOut) continue;
    // Made at the first output parameter: a reply without any carries no list at all.
    info.outParamDatas.resize(context.boundIoTypes.size());
    VARN_ASSIGN_OR_RETURN(info.outParamDatas[i], readMarkedValue(frame));
  }

  switch (info.retSqlType) {
    case sqltype::kInsert:
    case sqltype::kDelete:
    case sqltype::kUpdate:
      VARN_TRY(readDataChange(frame, context, listFlags, info));
      break;
    case sqltype::kSelect:
    case sqltype::kCall:
      info.hasResultSet = info.retSqlType == sqltype::kSelect || columnCount > 0 || pageRows > 0;
      VARN_TRY(readResultSet(frame, context, columnCount, pageRows, rowIdColumn, info));
      break;
    default:
      VARN_TRY(readSessionChange(frame, context, info));
      break;
  }
  return info;
}

// The header holds the total row count and this page's row count, the latter 4 bytes wide where an
// execute reply uses 2. There are no descriptors, so a wrong `columnCount` would misplace every
// value after the first row's end.
Result<execRetInfo> decodeFetchReply(ByteBuffer& frame, std::uint32_t columnCount, bool batchLayout,
                                     RowData storage) {
  execRetInfo info;
  VARN_ASSIGN_OR_RETURN(info.updateCount, frame.getInt<std::int64_t>(fetchreply::kTotalRows));
  VARN_ASSIGN_OR_RETURN(std::uint32_t pageRows, frame.getInt<std::uint32_t>(fetchreply::kPageRows));
  info.rsBdta = batchLayout;
  VARN_TRY(frame.setCursor(kHeaderSize));
  // The -1 says that no row-id column is marked, as this reply is not asked for a position.
  VARN_ASSIGN_OR_RETURN(
      RowPage page, readRowPage(frame, columnCount, pageRows, batchLayout, -1, std::move(storage)));
  info.rsDatas = std::move(page.rows);
  info.rsSizeof = page.byteSize;
  info.hasResultSet = true;
  return info;
}

}  // namespace varn::protocol
