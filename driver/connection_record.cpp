/*
 * Defines construction and destruction where Access is complete, as unique_ptr needs.
 */
#include "driver/connection_record.h"

#include "driver/protocol/access.h"

namespace varn {

VarnConnection::VarnConnection() = default;
VarnConnection::~VarnConnection() = default;

}  // namespace varn
