#include "driver/protocol/message.h"

#include <array>

#include "driver/errors.h"
#include "driver/i18n/catalogue.h"
#include "driver/protocol/access.h"

namespace varn::protocol {

ByteBuffer& Message::buffer() {
  return access_.buffer();
}

void Message::resetBuffer() {
  static constexpr std::array<std::uint8_t, kHeaderSize> kZeroHeader{};
  buffer().wipe();
  // Reserves the header's 64 bytes, so encodeBody can set header fields in place and append the
  // body behind them.
  buffer().appendBytes(kZeroHeader);
}

Status Message::encodeHeader() {
  std::span<std::uint8_t> frame = buffer().mutableBytes();
  storeLittleEndian<std::uint32_t>(frame.data() + kStatementHandleOffset, statementHandle_);
  storeLittleEndian<std::uint16_t>(frame.data() + kCommandOffset, command_);
  setBodyLength(frame, static_cast<std::uint32_t>(buffer().length() - kHeaderSize));
  return okStatus();
}

Status Message::encodeRequest() {
  resetBuffer();
  // The body comes before the header because its length is known only now: a frame of 105 bytes
  // gives 105 - 64 = 41.
  VARN_TRY(encodeBody());
  return encodeHeader();
}

Status Message::decodeHeader() {
  VARN_TRY(buffer().setCursor(kHeaderSize));
  return checkReturnCode();
}

Status Message::decodeReply() {
  VARN_TRY(decodeHeader());
  VARN_TRY(decodeBody());
  afterDecode();
  return okStatus();
}

Status Message::checkReturnCode() {
  VARN_ASSIGN_OR_RETURN(returnCode_, buffer().getInt<std::int32_t>(kReturnCodeOffset));
  if (returnCode_ >= 0 || returnCode_ == kExceedRowsetSize) {
    if (returnCode_ <= 0 && (command_ == command::kStartup || command_ == command::kLogin)) {
      VARN_TRY(readServerMessage());
    }
    return okStatus();
  }
  VARN_ASSIGN_OR_RETURN(std::string text, readServerMessage());
  // The server answered in step: it refused the request, nothing of it ran.
  return Error::varn(returnCode_, std::move(text)).markSafeToRetry();
}

Result<std::string> Message::readServerMessage() {
  for (int field = 0; field < 3; ++field) {
    VARN_ASSIGN_OR_RETURN(std::int32_t length, buffer().readInt<std::int32_t>());
    if (length < 0) return errors::RUZE_MSG_CHECK_ERROR.raise("\tnegative field length");
    VARN_TRY(buffer().skip(length));
  }
  std::string_view charset = serverMessageCharset(access_.charset(), i18n::currentLanguage());
  return buffer().readLongString(charset, access_.codec, Decoding::kReplacing);
}

}  // namespace varn::protocol
