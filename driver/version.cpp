#include "varn/version.h"

namespace varn {

std::string_view version() {
  return VARN_VERSION_STRING;
}

}  // namespace varn
