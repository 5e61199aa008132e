/*
 * Each of the two requests has an encoder, which writes a frame and can be used alone, and a
 * sender, which wraps that encoder in a StreamMessage and hands it to Access::exchange. Command
 * and handle are fixed when the message is built. The pre-execute reply comes back through a
 * decode callback that fills a local of the sender; put data passes no such callback and reports
 * only the status.
 */
#include "driver/protocol/streamed_values.h"

#include <fmt/format.h>

#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/header.h"
#include "driver/protocol/message.h"

namespace varn::protocol {
namespace {

// Adapts a pair of callables to Message. The lambdas given to it capture their caller's locals by
// reference, so a message must not outlive the function that builds it.
template <typename Encode>
class StreamMessage final : public Message {
 public:
  StreamMessage(Access& access, std::uint16_t command, std::int32_t handle, Encode encode,
                std::function<Status(ByteBuffer&)> decode = nullptr)
      : Message(access, command, static_cast<std::uint32_t>(handle)),
        encode_(std::move(encode)),
        decode_(std::move(decode)) {}
  Status encodeBody() override { return encode_(buffer()); }
  // With no decode callback the reply body is accepted unread.
  Status decodeBody() override { return decode_ ? decode_(buffer()) : okStatus(); }

 private:
  Encode encode_;
  std::function<Status(ByteBuffer&)> decode_;
};

}  // namespace

void encodePreExecute(ByteBuffer& frame, std::span<const ParamDescriptor> params) {
  // 65536 parameters travel as 0, as in the execute request.
  (void)frame.putInt<std::uint16_t>(preexecute::kParamCount,
                                    static_cast<std::uint16_t>(params.size()));
  appendParamDescriptors(frame, params);
}

Status encodePutData(ByteBuffer& frame, std::uint16_t parameter,
                     std::span<const std::uint8_t> piece, bool newLobFlag) {
  // Checked before the first write, so a refused piece leaves the frame as it was.
  if (piece.size() > kMaxPutDataPiece) {
    return errors::RUZE_DATA_TOO_LONG.raise(fmt::format("\tput-data piece of {}", piece.size()));
  }
  VARN_TRY(frame.putInt<std::uint16_t>(putdata::kParameter, parameter));
  // The length counts the piece alone: 100 bytes with the flag set go as 100, -1, then the bytes.
  frame.appendInt<std::int32_t>(static_cast<std::int32_t>(piece.size()));
  if (newLobFlag) frame.appendInt<std::int32_t>(-1);
  frame.appendBytes(piece);
  return okStatus();
}

Result<execRetInfo> preExecute(Access& access, std::int32_t handle,
                               std::span<const ParamDescriptor> params, ReplyContext context) {
  std::optional<execRetInfo> info;
  StreamMessage message(
      access, command::kPreExecute, handle,
      [&](ByteBuffer& frame) {
        encodePreExecute(frame, params);
        return okStatus();
      },
      [&](ByteBuffer& frame) -> Status {
        VARN_ASSIGN_OR_RETURN(execRetInfo decoded, decodePrepareReply(frame, context));
        info = std::move(decoded);
        return okStatus();
      });
  VARN_TRY(access.exchange(message));
  // Only a successful decode fills info, so this dereference relies on exchange having run the
  // callback whenever it succeeds.
  return std::move(*info);
}

Status putData(Access& access, std::int32_t handle, std::uint16_t parameter,
               std::span<const std::uint8_t> piece, bool newLobFlag) {
  StreamMessage message(access, command::kPutData, handle, [&](ByteBuffer& frame) {
    return encodePutData(frame, parameter, piece, newLobFlag);
  });
  return access.exchange(message);
}

}  // namespace varn::protocol
