// The channel large-object values of one session read their pieces through. It holds the session
// weakly: a value may outlive its session, and then every read fails cleanly instead of reaching
// for a connection that is gone.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "driver/session/connection_record.h"
#include "driver/types/charset.h"
#include "driver/types/lob_core.h"

namespace varn::driver {

class SessionLobChannel final : public types::LobChannel {
 public:
  // The values' text is in the session character set as it is now.
  explicit SessionLobChannel(VarnConnection& connection);

  Result<std::int64_t> length(const types::LobLocator& locator) override;
  Result<types::LobPiece> read(types::LobLocator& locator, std::int32_t start,
                               std::int32_t length) override;
  Result<std::string> decodeText(std::span<const std::uint8_t> bytes) override;
  const void* session() const override { return session_; }
  bool newLobFlag() const override { return newLobFlag_; }

 private:
  // The session, or RUZE_CONNECTION_CLOSED when it has ended.
  Result<std::shared_ptr<VarnConnection>> liveSession() const;

  std::weak_ptr<VarnConnection> connection_;
  const void* session_;
  bool newLobFlag_;
  std::string charset_;
  // Its own converter: the session's may be busy on another thread by the time a value is read.
  std::mutex codecMu_;
  protocol::CharsetCodec codec_;
};

}  // namespace varn::driver
