#include "driver/session/connection_record.h"

#include "driver/i18n/catalogue.h"
#include "driver/protocol/access.h"

namespace varn {

VarnConnection::VarnConnection() : filterable(driver::ObjectKind::kConnection) {
  datePatterns.oracleDateLanguage = static_cast<std::uint8_t>(i18n::currentLanguage());
}

VarnConnection::~VarnConnection() = default;

std::optional<Error> VarnConnection::canceled() const {
  std::lock_guard lock(canceledMu_);
  return canceled_;
}

void VarnConnection::setCanceled(Error cause) {
  std::lock_guard lock(canceledMu_);
  canceled_ = std::move(cause);
}

void closeSession(VarnConnection& record) {
  bool wasOpen = !record.closed.exchange(true);
  if (!wasOpen || !record.access) return;
  // A socket that will not close is left to the destructor; the session is closed either way.
  (void)record.access->close();
}

}  // namespace varn
