// The ODBC headers as every file of the driver includes them: unixODBC's, in their order.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqltypes.h>
#include <sqlucode.h>
