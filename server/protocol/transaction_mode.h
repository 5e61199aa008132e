// How a session's transactions run: the auto-commit flag of each request, the isolation level the
// session reports and whether it may write.
//
// A request whose auto-commit flag is off opens a transaction when none is open, and statements
// then run inside it until the client commits or rolls back (a COMMIT or ROLLBACK statement, or
// the rollback command); the flag on leaves SQLite's own auto-commit as it is, so a BEGIN the
// client sends itself keeps working. A read-only session refuses every write, through SQLite's
// query_only switch, until the client sets it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "server/engine/database.h"
#include "server/protocol/session.h"

namespace varn::server {

// The isolation codes of the wire: read uncommitted, read committed, repeatable read,
// serializable. SQLite gives every transaction a snapshot, which is at least what each of them
// promises, so the level is only reported.
inline constexpr std::int16_t kReadCommittedCode = 1;

struct TransactionMode {
  std::int16_t isoLevel = kReadCommittedCode;
  bool readOnly = false;
};

// "SET TRANSACTION [ISOLATION LEVEL level] [READ ONLY | READ WRITE]" (the parts in either order,
// separated by a comma or not): the session's new mode, or nullopt when `sql` is no such
// statement. A malformed one is an error. SP_SET_SESSION_READONLY is a session routine that
// changes the same mode.
std::optional<Result<TransactionMode>> parseModeStatement(std::string_view sql,
                                                          const TransactionMode& current);

// Makes `mode` the session's and writes the set-transaction reply that tells the client.
Status applyMode(ProtocolSession& session, Reply& reply, const TransactionMode& mode);

// Before a statement of `kind` runs for a request whose auto-commit byte is `autoCommit`: opens
// the transaction the flag asks for. Transaction statements are left to themselves.
Status openRequestedTransaction(ProtocolSession& session, std::uint8_t autoCommit,
                                StatementKind kind);

// Writes into a statement reply, at the header `offset` its form gives, whether a transaction is
// open after the request. Every statement reply carries it: the client decides by it whether its
// next statements are still inside a transaction, and a client that routes reads elsewhere must
// keep them with the transaction's own writes.
Status putTransactionStatus(ProtocolSession& session, Reply& reply, std::size_t offset);

// A COMMIT or ROLLBACK with no transaction open, which SQLite refuses: there is nothing to end,
// and clients send one whenever they finish, so it succeeds without running.
bool endsNothing(ProtocolSession& session, std::string_view sql);

}  // namespace varn::server
