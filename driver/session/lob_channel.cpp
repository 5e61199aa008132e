/*
 * Serves large-object values from the session they came from. Each length or read call first turns
 * the weak reference into a strong one through liveSession, then sends its request over that
 * session's protocol object. decodeText needs no live session, as it works with the character set
 * and converter held here.
 */
#include "driver/session/lob_channel.h"

#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/lob_messages.h"

namespace varn::driver {

// The connection must be owned by a shared_ptr, or the weak reference stays empty and each request
// reports a closed session.
SessionLobChannel::SessionLobChannel(VarnConnection& connection)
    : connection_(connection.weak_from_this()),
      session_(&connection),
      newLobFlag_(connection.login.newLobFlag),
      charset_(connection.access->charset()) {}

Result<std::shared_ptr<VarnConnection>> SessionLobChannel::liveSession() const {
  std::shared_ptr<VarnConnection> connection = connection_.lock();
  if (connection == nullptr || connection->closed.load() || connection->access == nullptr ||
      connection->access->closed()) {
    return errors::RUZE_CONNECTION_CLOSED.raise("\tthe session of this large object has ended");
  }
  return connection;
}

Result<std::int64_t> SessionLobChannel::length(const types::LobLocator& locator) {
  VARN_ASSIGN_OR_RETURN(std::shared_ptr<VarnConnection> connection, liveSession());
  return protocol::lobLength(*connection->access, locator, newLobFlag_);
}

Result<types::LobPiece> SessionLobChannel::read(types::LobLocator& locator, std::int32_t start,
                                                std::int32_t length) {
  VARN_ASSIGN_OR_RETURN(std::shared_ptr<VarnConnection> connection, liveSession());
  return protocol::lobRead(*connection->access, locator, start, length, newLobFlag_);
}

Result<std::string> SessionLobChannel::decodeText(std::span<const std::uint8_t> bytes) {
  // The lock covers the copy as well, because decode hands back a view rather than a string of its
  // own.
  std::lock_guard lock(codecMu_);
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  VARN_ASSIGN_OR_RETURN(std::string_view text, codec_.decode(raw, charset_));
  return std::string(text);
}

}  // namespace varn::driver
