// Uses the public API the way an application does: the version, the driver's registration, a
// handle on a data source and a decimal (whose header brings GMP and MPFR along).
#include <cstdio>

#include "varn/decimal.h"
#include "varn/varn.h"
#include "varn/version.h"

int main() {
  if (!varn::driver::ensureRegistered().ok()) return 1;
  auto db = varn::sql::open("varn", "varn://SYSDBA:SYSDBA@127.0.0.1:5236");
  if (!db.ok()) return 2;
  auto price = varn::types::VarnDecimal::fromString("12.50");
  if (!price.ok()) return 3;
  std::printf("%s %.*s %s\n", VARN_VERSION_STRING, static_cast<int>(varn::version().size()),
              varn::version().data(), price->toString().c_str());
  return db->close().ok() ? 0 : 4;
}
