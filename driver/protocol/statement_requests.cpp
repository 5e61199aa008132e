/*
 * Builds the request frames for statements. Fixed fields are put at their offsets, while SQL text,
 * parameter descriptors and values are appended, so the order of the append calls is the order on
 * the wire. Both execute forms share putExecuteHeader, appendParamDescriptors and appendParamRows;
 * the one with constants places its SQL text ahead of the descriptors. A failing encoder may
 * already have appended part of its data, so the frame is usable only when it returns success.
 */
#include "driver/protocol/statement_requests.h"

#include <algorithm>

#include "driver/errors.h"
#include "driver/types/type_codes.h"

namespace varn::protocol {
namespace {

// The longest value the 4-byte length may announce, one below the largest number the field can
// hold.
constexpr std::uint32_t kMaxLongLength = 0xFFFFFFFE;

// The long form exists only for composite values and objects kept in a BLOB.
bool allowsLongForm(const types::WireType& type, std::int32_t msgVersion) {
  if (msgVersion < 6) return false;
  // A BLOB qualifies only with the scale that marks an object; an ordinary BLOB does not.
  return (type.colType == types::kBlob && type.scale == types::kObjectBlobScale) ||
         type.colType == types::kArray || type.colType == types::kClass ||
         type.colType == types::kRecord || type.colType == types::kSarray;
}

// Writes one value in the form its kind calls for. The length or marker comes first, because the
// reader needs it to find where the next value begins.
Status appendValue(ByteBuffer& frame, const ParamDescriptor& param, const ParamValue& value,
                   std::int32_t msgVersion) {
  switch (value.kind) {
    case ParamValue::Kind::Output:
      // An output value takes no bytes at all in the row, not even a length.
      return okStatus();
    case ParamValue::Kind::Null:
      frame.appendInt<std::uint16_t>(marker::kNull);
      return okStatus();
    case ParamValue::Kind::Cursor:
      // A cursor is sent as a 4-byte value, the id of the statement behind it.
      frame.appendInt<std::uint16_t>(sizeof(std::int32_t));
      frame.appendInt<std::int32_t>(value.cursorStatement);
      return okStatus();
    case ParamValue::Kind::ControlBlock:
      // The marker stands in place of a length, and the block follows without a byte count.
      frame.appendInt<std::uint16_t>(marker::kLobBlock);
      frame.appendBytes(value.bytes);
      return okStatus();
    case ParamValue::Kind::Streamed:
      // Only a zero length goes into the row, the same two bytes as for an empty value; the data
      // is not part of this frame.
      frame.appendInt<std::uint16_t>(0);
      return okStatus();
    case ParamValue::Kind::Value:
      break;
  }
  const std::size_t length = value.bytes.size();
  // Short lengths stay below the marker values, so the two cannot be confused. An array of 70000
  // bytes at message version 6 or later goes out as the long marker, 70000 in 4 bytes, then the
  // data; a type without the long form fails at that size.
  if (length <= marker::kMaxShortLength) {
    frame.appendInt<std::uint16_t>(static_cast<std::uint16_t>(length));
  } else if (length <= kMaxLongLength && allowsLongForm(param.type, msgVersion)) {
    frame.appendInt<std::uint16_t>(marker::kLongLength);
    frame.appendInt<std::uint32_t>(static_cast<std::uint32_t>(length));
  } else {
    return errors::RUZE_DATA_TOO_LONG.raise("\t" + std::to_string(length) + " bytes");
  }
  frame.appendBytes(value.bytes);
  return okStatus();
}

}  // namespace

std::int64_t rowLimit(std::int64_t maxRows, bool resultSetCache) {
  // A `maxRows` of 0 or less means no limit. With the result-set cache on, even a limit of 100 is
  // sent as no limit, so the server does not apply it.
  return (maxRows < 1 || resultSetCache) ? kNoRowLimit : maxRows;
}

// Has to give the same answer as the flag computed in encodePrepare. If the two drift apart, the
// reply decoder skips an id list that is there or looks for one that is not.
bool prepareAsksForIds(const PrepareRequest& request) {
  return request.msgVersion < 3 || request.executeDirectly;
}

Status encodePrepare(ByteBuffer& frame, const PrepareRequest& request, std::string_view charset,
                     CharsetCodec& codec) {
  VARN_TRY(frame.putInt<std::uint8_t>(kAutoCommitOffset, request.autoCommit ? 1 : 0));
  VARN_TRY(frame.putInt<std::uint8_t>(prepare::kExecuteDirectly, request.executeDirectly ? 1 : 0));
  VARN_TRY(frame.putInt<std::uint8_t>(prepare::kOne23, 1));
  VARN_TRY(frame.putInt<std::int64_t>(prepare::kRowLimit,
                                      rowLimit(request.maxRows, request.resultSetCache)));
  VARN_TRY(frame.putInt<std::uint8_t>(prepare::kBatchRows,
                                      request.batchRows ? prepare::kBatchRowsWanted : 0));
  // At version 8 a plain prepare sends 0 and a direct execution 1, whereas version 2 sends 1 in
  // both cases.
  std::uint8_t returnIds = 1;
  if (request.msgVersion >= 3) returnIds = request.executeDirectly ? 1 : 0;
  VARN_TRY(frame.putInt<std::uint8_t>(prepare::kReturnIds, returnIds));
  VARN_TRY(frame.putInt<std::int32_t>(prepare::kQueryTimeout, request.queryTimeout));
  VARN_TRY(frame.putInt<std::uint8_t>(prepare::kInnerExec, request.innerExec ? 1 : 0));
  VARN_TRY(frame.appendZeroTerminatedString(request.sql, charset, codec));
  return okStatus();
}

// Each descriptor is 13 bytes, one for the direction and three 4-byte numbers, followed by the
// packed type, whose length depends on the type.
void appendParamDescriptors(ByteBuffer& frame, std::span<const ParamDescriptor> params) {
  for (const ParamDescriptor& param : params) {
    std::int8_t ioType = param.ioType;
    // An output cursor is declared as in-out, in keeping with the Cursor value, for which
    // appendValue sends a statement id in the request.
    if (param.type.colType == types::kCursor && ioType == kIoOutput) ioType = kIoInOut;
    frame.appendInt<std::int8_t>(ioType);
    frame.appendInt<std::int32_t>(param.type.colType);
    frame.appendInt<std::int32_t>(param.type.prec);
    frame.appendInt<std::int32_t>(param.type.scale);
    frame.appendBytes(param.type.packedType);
  }
}

namespace {

Status putExecuteHeader(ByteBuffer& frame, const ExecuteRequest& request) {
  const std::size_t count = request.params.size();
  // Checked before anything is written, since the narrowing cast below would otherwise wrap a
  // larger count to a wrong one.
  if (count > kMaxParameters) {
    return errors::RUZE_PARAM_COUNT_LIMIT.raise("\t" + std::to_string(count) + " parameters");
  }
  VARN_TRY(frame.putInt<std::uint8_t>(kAutoCommitOffset, request.autoCommit ? 1 : 0));
  // 65536 does not fit the field and travels as 0, as the server expects.
  VARN_TRY(frame.putInt<std::uint16_t>(execute::kParamCount, static_cast<std::uint16_t>(count)));
  VARN_TRY(frame.putInt<std::uint8_t>(execute::kOne23, 1));
  VARN_TRY(frame.putInt<std::int64_t>(execute::kRowCount,
                                      static_cast<std::int64_t>(request.rows.size())));
  VARN_TRY(frame.putInt<std::int64_t>(execute::kCursorUpdateRow, request.cursorUpdateRow));
  VARN_TRY(frame.putInt<std::int64_t>(execute::kRowLimit,
                                      rowLimit(request.maxRows, request.resultSetCache)));
  VARN_TRY(frame.putInt<std::uint8_t>(execute::kOne48, 1));
  // The two options occupy separate bits, so both together give 0x81.
  std::uint8_t errorFlags =
      (request.continueBatchOnError ? 0x01 : 0) | (request.multiRowsError ? 0x80 : 0);
  VARN_TRY(frame.putInt<std::uint8_t>(execute::kErrorFlags, errorFlags));
  // Zero is translated to -1 here, while encodePrepare writes its timeout unchanged.
  VARN_TRY(frame.putInt<std::int32_t>(execute::kQueryTimeout,
                                      request.queryTimeout == 0 ? -1 : request.queryTimeout));
  VARN_TRY(frame.putInt<std::int32_t>(execute::kAllowMaxErrors, request.batchAllowMaxErrors));
  VARN_TRY(frame.putInt<std::uint8_t>(execute::kInnerExec, request.innerExec ? 1 : 0));
  return okStatus();
}

// Values follow row by row with no separator, so each row must have exactly one entry for every
// descriptor. The width is checked before a row is written, but earlier rows are in the frame by
// then.
Status appendParamRows(ByteBuffer& frame, const ExecuteRequest& request) {
  const std::size_t count = request.params.size();
  for (const std::vector<ParamValue>& row : request.rows) {
    if (row.size() != count) {
      return errors::RUZE_INVALID_PARAMETER_VALUE.raise("\trow of " + std::to_string(row.size()) +
                                                        " values for " + std::to_string(count) +
                                                        " parameters");
    }
    for (std::size_t i = 0; i < count; ++i) {
      VARN_TRY(appendValue(frame, request.params[i], row[i], request.msgVersion));
    }
  }
  return okStatus();
}

}  // namespace

Status encodeExecute(ByteBuffer& frame, const ExecuteRequest& request) {
  VARN_TRY(putExecuteHeader(frame, request));
  // Without parameters nothing follows the header fields, and the contents of `rows` are not
  // looked at; only their number has been sent.
  if (request.params.empty()) return okStatus();
  appendParamDescriptors(frame, request.params);
  return appendParamRows(frame, request);
}

Status encodeOptExecute(ByteBuffer& frame, const OptExecuteRequest& request,
                        std::string_view charset, CharsetCodec& codec) {
  VARN_TRY(putExecuteHeader(frame, request.execute));
  VARN_TRY(frame.putInt<std::uint8_t>(execute::kOptZero62, 0));
  VARN_TRY(frame.appendZeroTerminatedString(request.sql, charset, codec));
  // Needs no early return for an empty parameter list: no descriptors are written and empty rows
  // add nothing, though a row that does hold values fails the width check.
  appendParamDescriptors(frame, request.execute.params);
  return appendParamRows(frame, request.execute);
}

void encodeAllocStatement(ByteBuffer& frame) {
  (void)frame.putInt<std::uint8_t>(alloc::kFlag, 1);
}

void encodeMoreResults(ByteBuffer& frame, std::uint16_t mode) {
  (void)frame.putInt<std::uint16_t>(moreresults::kMode, mode);
}

// Estimates the page size as row size times row count, kept between 32 and 65536: 100 * 50 gives
// 5000, 1 * 10 is raised to 32 and 2000 * 100 is cut to 65536. It returns 0, outside that range,
// when either input is not positive.
std::int32_t fetchPageBytes(std::int64_t averageRowSize, std::int64_t fetchSize) {
  if (averageRowSize <= 0 || fetchSize <= 0) return 0;
  constexpr std::int64_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();
  // Comparing against the quotient first avoids the multiplication whenever it could overflow;
  // `fetchSize` is above zero here, so the division is valid.
  const std::int64_t product = averageRowSize > kMaxInt32 / fetchSize
                                   ? kMaxInt32
                                   : std::min(averageRowSize * fetchSize, kMaxInt32);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(product, 32, 65536));
}

// Shared by fetchRows and sendFetchAhead, so both send the same request. The wanted row count is
// always unlimited, which leaves `pageBytes` as the only size the caller can set.
void encodeFetch(ByteBuffer& frame, std::int64_t start, std::int16_t cursorId,
                 std::int32_t pageBytes) {
  (void)frame.putInt<std::int64_t>(fetch::kStart, start);
  (void)frame.putInt<std::int64_t>(fetch::kWanted, kNoRowLimit);
  (void)frame.putInt<std::int16_t>(fetch::kCursorId, cursorId);
  (void)frame.putInt<std::int32_t>(fetch::kPageBytes, pageBytes);
}

}  // namespace varn::protocol
