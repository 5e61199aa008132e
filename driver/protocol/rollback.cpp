/*
 * Sends a plain Message, whose default encodeBody and decodeBody do nothing, through the Access.
 */
#include "driver/protocol/rollback.h"

#include "driver/protocol/access.h"
#include "driver/protocol/message.h"

namespace varn::protocol {

Status rollback(Access& access) {
  Message message(access, command::kRollback);
  return access.exchange(message);
}

}  // namespace varn::protocol
