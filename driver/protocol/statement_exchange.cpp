/*
 * Runs each statement command as one request and reply on an Access, with a pair of lambdas as
 * encoder and decoder. StatementMessage adapts the pair to Message, and the decoder leaves its
 * result in a local of the calling function, which is read only once the exchange has succeeded.
 * Calls that yield an execRetInfo go through exchangeForInfo, apart from the fetch that is split
 * in two. There sendFetchAhead has an encoder and no decoder, collectFetch has a decoder and no
 * encoder, and the ticket joins the halves.
 */
#include "driver/protocol/statement_exchange.h"

#include <functional>
#include <utility>

#include "driver/protocol/access.h"
#include "driver/protocol/header.h"
#include "driver/protocol/message.h"

namespace varn::protocol {
namespace {

// A request whose header fields and body come from an encoder and whose reply a decoder reads
// from the whole frame.
class StatementMessage final : public Message {
 public:
  using Coder = std::function<Status(ByteBuffer&)>;
  StatementMessage(Access& access, std::uint16_t command, std::uint32_t handle, Coder encode,
                   Coder decode)
      : Message(access, command, handle), encode_(std::move(encode)), decode_(std::move(decode)) {}

  // A null coder counts as success and adds or reads nothing, which is what lets freeStatement and
  // the two halves of a fetch-ahead pass nullptr.
  Status encodeBody() override { return encode_ ? encode_(buffer()) : okStatus(); }
  Status decodeBody() override { return decode_ ? decode_(buffer()) : okStatus(); }

 private:
  Coder encode_;
  Coder decode_;
};

Result<execRetInfo> exchangeForInfo(Access& access, std::uint16_t command, std::int32_t handle,
                                    StatementMessage::Coder encode,
                                    std::function<Result<execRetInfo>(ByteBuffer&)> decode) {
  // Empty until the decoder has succeeded, because the result reaches this function through a
  // by-reference capture and not through the return value of exchange().
  std::optional<execRetInfo> decoded;
  StatementMessage message(access, command, static_cast<std::uint32_t>(handle), std::move(encode),
                           [&](ByteBuffer& frame) -> Status {
                             // Decoding goes into a local first, so a failing decoder returns here
                             // and `decoded` stays empty.
                             VARN_ASSIGN_OR_RETURN(execRetInfo info, decode(frame));
                             decoded = std::move(info);
                             return okStatus();
                           });
  VARN_TRY(access.exchange(message));
  // The dereference relies on exchange() having run the decoder whenever it reports success; each
  // failure has already returned on the line before.
  return std::move(*decoded);
}

}  // namespace

// `currentId` travels as the message's handle. The lambdas fill `handle` piece by piece, but a
// failure part way returns the error and drops it.
Result<StatementHandle> allocStatement(Access& access, std::int32_t currentId) {
  StatementHandle handle;
  StatementMessage message(
      access, command::kAllocStatement, static_cast<std::uint32_t>(currentId),
      [](ByteBuffer& frame) {
        encodeAllocStatement(frame);
        return okStatus();
      },
      [&](ByteBuffer& frame) -> Status {
        VARN_ASSIGN_OR_RETURN(handle.id, frame.getInt<std::int32_t>(kStatementHandleOffset));
        VARN_ASSIGN_OR_RETURN(std::uint8_t flag, frame.getInt<std::uint8_t>(alloc::kFlag));
        // encodeAllocStatement asks for base names by writing 1 at this same offset. Only an
        // answer of exactly 1 turns them on, and column descriptors must later be decoded with
        // this setting.
        handle.readBaseColName = flag == 1;
        return okStatus();
      });
  VARN_TRY(access.exchange(message));
  return handle;
}

// Needs neither coder: the command and handle say everything, and the reply matters only for its
// status.
Status freeStatement(Access& access, std::int32_t handle) {
  StatementMessage message(access, command::kFreeStatement, static_cast<std::uint32_t>(handle),
                           nullptr, nullptr);
  return access.exchange(message);
}

Result<execRetInfo> prepareStatement(Access& access, std::int32_t handle,
                                     const PrepareRequest& request, ReplyContext context) {
  // `context` is this function's own copy, so it can be changed here. The value must agree with
  // the flag encodePrepare writes, since the decoder uses it to decide whether to read a list of
  // inserted ids.
  context.askedForIds = prepareAsksForIds(request);
  return exchangeForInfo(
      access, command::kPrepare, handle,
      [&](ByteBuffer& frame) {
        return encodePrepare(frame, request, access.charset(), access.codec);
      },
      [&](ByteBuffer& frame) {
        // The two replies keep their fields at different offsets, so the decoder has to follow the
        // same flag that was sent in the request.
        return request.executeDirectly ? decodeExecuteReply(frame, context)
                                       : decodePrepareReply(frame, context);
      });
}

Result<execRetInfo> executeStatement(Access& access, std::int32_t handle,
                                     const ExecuteRequest& request, bool execute2,
                                     const ReplyContext& context) {
  // Only the command number differs between the two forms; the request body and the reply layout
  // are shared.
  return exchangeForInfo(
      access, execute2 ? command::kExecute2 : command::kExecute, handle,
      [&](ByteBuffer& frame) { return encodeExecute(frame, request); },
      [&](ByteBuffer& frame) { return decodeExecuteReply(frame, context); });
}

Result<execRetInfo> optExecute(Access& access, std::int32_t handle,
                               const OptExecuteRequest& request, const ReplyContext& context) {
  return exchangeForInfo(
      access, command::kOptExecute, handle,
      [&](ByteBuffer& frame) {
        return encodeOptExecute(frame, request, access.charset(), access.codec);
      },
      [&](ByteBuffer& frame) { return decodeExecuteReply(frame, context); });
}

Result<execRetInfo> moreResults(Access& access, std::int32_t handle, std::uint16_t mode,
                                ReplyContext context) {
  // With this cleared, from message version 3 on the decoder reads no inserted-id list, even if
  // the reply's list flag is set.
  context.askedForIds = false;
  return exchangeForInfo(
      access, command::kMoreResults, handle,
      [&](ByteBuffer& frame) {
        encodeMoreResults(frame, mode);
        return okStatus();
      },
      [&](ByteBuffer& frame) { return decodeExecuteReply(frame, context); });
}

Result<execRetInfo> fetchRows(Access& access, std::int32_t handle, std::int64_t start,
                              std::int16_t cursorId, std::int32_t pageBytes,
                              std::uint32_t columnCount, bool batchLayout, RowData storage) {
  return exchangeForInfo(
      access, command::kFetch, handle,
      [&](ByteBuffer& frame) {
        encodeFetch(frame, start, cursorId, pageBytes);
        return okStatus();
      },
      [&](ByteBuffer& frame) {
        // Moving `storage` out leaves nothing for a second run, so this decoder is good for one
        // reply.
        return decodeFetchReply(frame, columnCount, batchLayout, std::move(storage));
      });
}

Result<std::uint64_t> sendFetchAhead(Access& access, std::int32_t handle, std::int64_t start,
                                     std::int16_t cursorId, std::int32_t pageBytes) {
  // The message lives only until this function returns; what the caller keeps for the later reply
  // is the ticket.
  StatementMessage message(
      access, command::kFetch, static_cast<std::uint32_t>(handle),
      [&](ByteBuffer& frame) {
        encodeFetch(frame, start, cursorId, pageBytes);
        return okStatus();
      },
      nullptr);
  return access.sendAhead(message);
}

// The column count and layout must be those of the result set the ticket's request was for,
// because the fetch decoder takes both from its caller and not from the reply.
Result<execRetInfo> collectFetch(Access& access, std::uint64_t ticket, std::int32_t handle,
                                 std::uint32_t columnCount, bool batchLayout, RowData storage) {
  std::optional<execRetInfo> decoded;
  // Follows the pattern of exchangeForInfo, but hands the message to collect() with the ticket
  // instead of exchanging it, so nothing is encoded.
  StatementMessage message(access, command::kFetch, static_cast<std::uint32_t>(handle), nullptr,
                           [&](ByteBuffer& frame) -> Status {
                             VARN_ASSIGN_OR_RETURN(execRetInfo info,
                                                   decodeFetchReply(frame, columnCount, batchLayout,
                                                                    std::move(storage)));
                             decoded = std::move(info);
                             return okStatus();
                           });
  VARN_TRY(access.collect(ticket, message));
  return std::move(*decoded);
}

}  // namespace varn::protocol
