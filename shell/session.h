// The shell's one server session: a connection kept for the whole run, so that a schema set or a
// transaction begun on one line holds on the next.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/result_writer.h"
#include "varn/context.h"
#include "varn/result.h"
#include "varn/sql/sql.h"

namespace varn::shell {

class ShellSession {
 public:
  explicit ShellSession(sql::DB db) : db_(std::move(db)) {}
  ShellSession(const ShellSession&) = delete;
  ShellSession& operator=(const ShellSession&) = delete;
  ~ShellSession();

  // Opens the session now, so that a server that cannot be reached shows before the first
  // statement.
  Status connect(const Context& ctx);

  // Runs one statement and writes its rows, or what it changed, to `out`. BEGIN (or START
  // TRANSACTION) opens a transaction that COMMIT or ROLLBACK ends; other statements go to the
  // server as written. A failure that ended the session (a canceled statement, a lost server)
  // drops it, and the next statement opens a new one (takeNotice() tells).
  Status run(const std::string& sql, const Context& ctx, ResultWriter& out);

  // A query with arguments (the describe commands'), its rows to `out`.
  Status query(const std::string& sql, const std::vector<sql::Value>& args, const Context& ctx,
               ResultWriter& out);
  // Runs `work` inside the open transaction, or else inside one of its own that commits when
  // `work` succeeds and rolls back when it fails: a load is all or nothing.
  Status runInTransaction(const Context& ctx,
                          const std::function<Status(const sql::Querier&)>& work);

  bool inTransaction() const { return tx_.has_value(); }
  // Rolls back an open transaction; true when there was one.
  bool rollbackOpenTransaction();
  // Why the session was dropped after the last failure, once.
  std::optional<std::string> takeNotice();

 private:
  const sql::Querier& querier() const;
  Status runQueryOrExec(const std::string& sql, const Context& ctx, ResultWriter& out);
  Status writeRows(sql::Rows& rows, ResultWriter& out);
  Status exec(const std::string& sql, const Context& ctx, ResultWriter& out);
  Status endTransaction(bool commit, ResultWriter& out);
  // After `error`: keeps the session when it still answers, else drops it.
  Error settle(Error error, const Context& ctx);

  sql::DB db_;
  std::optional<sql::PinnedConn> conn_;
  std::optional<sql::Tx> tx_;
  std::optional<std::string> notice_;
};

}  // namespace varn::shell
