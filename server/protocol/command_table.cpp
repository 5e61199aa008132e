/*
 * Stores command handlers with their phase under a numeric code for lookup, and appends message
 * texts to reply frames in the session's charset.
 */
#include "server/protocol/session.h"

namespace varn::server {

void CommandTable::registerCommand(std::uint16_t code, CommandHandler handler, CommandPhase phase) {
  // Registering a code again replaces its earlier handler.
  entries_[code] = Entry{std::move(handler), phase};
}

const CommandTable::Entry* CommandTable::find(std::uint16_t code) const {
  auto it = entries_.find(code);
  return it == entries_.end() ? nullptr : &it->second;
}

Status appendMessageSection(ProtocolSession& session, protocol::ByteBuffer& frame,
                            std::string_view text) {
  // Three zero integers, 12 bytes, precede the text.
  for (int field = 0; field < 3; ++field) frame.appendInt<std::int32_t>(0);
  std::string_view charset = protocol::serverMessageCharset(session.charset, session.language);
  VARN_TRY(frame.appendLongString(text, charset, session.codec));
  return okStatus();
}

}  // namespace varn::server
