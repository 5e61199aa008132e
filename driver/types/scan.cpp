/*
 * Returns the UNSUPPORTED_SCAN error as the Status of a scan.
 */
#include "varn/scan.h"

#include "driver/errors.h"

namespace varn::types {

Status unsupportedScan() {
  return errors::UNSUPPORTED_SCAN.raise();
}

}  // namespace varn::types
