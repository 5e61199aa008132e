// The statement commands of a varnlite session: allocate and free handles, prepare (describing
// parameters and columns, or executing at once), execute with rows of parameter values, fetch
// further pages and move to the next result set.
#pragma once

#include "server/protocol/session.h"

namespace varn::server {

void registerStatementCommands(CommandTable& table);

// The schema name of a "SET SCHEMA name" text (a bare name in upper case, or a quoted one with
// its doubled quotes undone), or nullopt when the text is no such statement.
std::optional<std::string> parseSetSchema(std::string_view sql);

}  // namespace varn::server
