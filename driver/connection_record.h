// The record of one server session, `VarnConnection`: the fields the wire transport and the
// handshake share. The session's operations, its statements and the rest of its state build on
// this record.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "driver/protocol/charset.h"

namespace varn {

namespace protocol {
class Access;
}

struct VarnConnection {
  VarnConnection();
  ~VarnConnection();
  VarnConnection(const VarnConnection&) = delete;
  VarnConnection& operator=(const VarnConnection&) = delete;

  // Held for each request from encoding to decoding its reply: one request at a time.
  std::mutex mu;
  // The protocol object; made when the connection is dialled.
  std::unique_ptr<protocol::Access> access;
  // Converters and output buffer of the session, reused for every conversion on it.
  protocol::CharsetCodec codec;
  // The connector's character-set override; empty in practice, so the server encoding applies.
  std::string charCode;
  // Set from the startup reply.
  std::string serverEncoding{protocol::kGb18030};
  // TLS mode from the startup reply: 1 or 4 carry all traffic after startup over TLS.
  std::int64_t sslEncrypt = 0;
  // Client and server on the same host: large bodies are not worth compressing.
  bool local = false;

  // The set that text of this session travels in.
  std::string_view sessionCharset() const {
    return protocol::sessionCharset(charCode, serverEncoding);
  }
};

}  // namespace varn
