// The base of every request/reply pair. A request class fills its command-specific header fields
// and body in encodeBody and parses its reply in decodeBody, keeping what it parsed; everything
// else is shared.
#pragma once

#include <cstdint>
#include <string>

#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/header.h"
#include "varn/result.h"

namespace varn::protocol {

class Access;

// A reply code that counts as success although it is negative: more rows than a row set holds.
inline constexpr std::int32_t kExceedRowsetSize = -7036;

class Message {
 public:
  Message(Access& access, std::uint16_t command, std::uint32_t statementHandle = 0)
      : access_(access), command_(command), statementHandle_(statementHandle) {}
  virtual ~Message() = default;

  Access& access() { return access_; }
  std::uint16_t command() const { return command_; }
  std::uint32_t statementHandle() const { return statementHandle_; }
  std::int32_t returnCode() const { return returnCode_; }

  // Zeroes the bytes the previous message used, then starts the frame with a zero header.
  void resetBuffer();
  // Subclasses write their header fields and body; the base writes nothing.
  virtual Status encodeBody() { return okStatus(); }
  // Statement handle, command and body length.
  virtual Status encodeHeader();
  // resetBuffer, encodeBody, encodeHeader.
  Status encodeRequest();

  // Puts the cursor after the header and runs the return-code check.
  virtual Status decodeHeader();
  // Subclasses parse the reply body and keep the result; the base parses nothing.
  virtual Status decodeBody() { return okStatus(); }
  virtual void afterDecode() {}
  // decodeHeader, decodeBody, afterDecode.
  Status decodeReply();

 protected:
  ByteBuffer& buffer();
  // Reads the return code. A negative one other than kExceedRowsetSize fails with a server error
  // carrying that code and the server's text; a positive one is a warning kept in returnCode().
  // Startup and login replies of code 0 or less begin with a message section, which is skipped.
  Status checkReturnCode();
  // The server message section at the cursor: three skipped fields, then the text, decoded from
  // the set the server writes its messages in.
  Result<std::string> readServerMessage();

 private:
  Access& access_;
  std::uint16_t command_;
  std::uint32_t statementHandle_;
  std::int32_t returnCode_ = 0;
};

}  // namespace varn::protocol
