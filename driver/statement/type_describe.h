// Composite types described by name on a session, through the server's describe function.
#pragma once

#include <memory>
#include <string_view>

#include "driver/types/composite/type_descriptor.h"
#include "varn/result.h"

namespace varn {
struct VarnConnection;
}

namespace varn::driver {

// parseDescByName: runs "BEGIN ? = SF_DESCRIBE_TYPE(?); END;" and reads the descriptor from the
// BLOB it returns. An empty name fails with RUZE_INVALID_COMPLEX_TYPE_NAME before anything is
// sent, and so does a name the server describes as NULL; statement errors pass through.
Result<std::shared_ptr<const types::TypeDescriptor>> parseDescByName(VarnConnection& connection,
                                                                     std::string_view fullName);

class SessionTypeResolver final : public types::TypeResolver {
 public:
  explicit SessionTypeResolver(VarnConnection& connection) : connection_(connection) {}
  Result<std::shared_ptr<const types::TypeDescriptor>> describe(
      std::string_view fullName) override {
    return parseDescByName(connection_, fullName);
  }

 private:
  VarnConnection& connection_;
};

}  // namespace varn::driver
