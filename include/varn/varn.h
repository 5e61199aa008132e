// Entry point for programs using the Varn driver through the access layer:
//
//   varn::driver::ensureRegistered();
//   auto db = varn::sql::open("varn", "varn://USER:PASSWORD@host:5236");
//
// or, with settings that need no escaping:
//
//   auto connector = varn::driver::newConnector({"db1", 5236, "SYSDBA", password});
//   auto db = varn::sql::openDB(*connector);
//
// It brings the whole public API but decimals and big floats: <varn/decimal.h> includes the GMP
// and MPFR headers, so only a program that uses VarnDecimal (or binds an mpz_class or BigFloat)
// includes it and needs them.
#pragma once

#include <memory>

#include "varn/argument.h"
#include "varn/composite.h"
#include "varn/connection_settings.h"
#include "varn/context.h"
#include "varn/dsn_check.h"
#include "varn/errors.h"
#include "varn/export.h"
#include "varn/interval.h"
#include "varn/language.h"
#include "varn/lob.h"
#include "varn/native_sql.h"
#include "varn/result.h"
#include "varn/sql/args.h"
#include "varn/sql/sql.h"
#include "varn/timestamp.h"

namespace varn::driver {

// Process start-up, run once however often it is called: the process-wide defaults, registration
// of the driver under "varn", then the message catalogues. Returns the registration's outcome.
VARN_EXPORT Status ensureRegistered();

// Starts the driver as ensureRegistered does, then builds a connector for `settings`; service-file
// errors surface here. No connection is made until the connector is asked for one.
VARN_EXPORT Result<std::shared_ptr<sql::Connector>> newConnector(
    const ConnectionSettings& settings);

}  // namespace varn::driver
