#include "shell/session.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "shell/cell_text.h"
#include "shell/sql_words.h"
#include "varn/errors.h"

namespace varn::shell {

namespace {

enum class TransactionWord { None, Begin, Commit, Rollback };

// BEGIN [WORK | TRANSACTION], START TRANSACTION, COMMIT [WORK], ROLLBACK [WORK]; ROLLBACK TO a
// savepoint, like any other statement, is the server's.
TransactionWord transactionWord(const std::string& sql) {
  const std::vector<std::string> words = leadingWords(sql, 3);
  if (words.empty() || words.size() > 2) return TransactionWord::None;
  const std::string& first = words[0];
  const std::string second = words.size() == 2 ? words[1] : "";
  const bool plain = second.empty() || second == "WORK" || second == "TRANSACTION";
  if (first == "BEGIN" && plain) return TransactionWord::Begin;
  if (first == "START" && second == "TRANSACTION") return TransactionWord::Begin;
  if (first == "COMMIT" && plain) return TransactionWord::Commit;
  if (first == "ROLLBACK" && plain) return TransactionWord::Rollback;
  return TransactionWord::None;
}

// A procedure call runs as a statement: sent as a query it would run first and be found to
// return no rows after.
bool isCall(const std::string& sql) {
  const std::vector<std::string> words = leadingWords(sql, 1);
  if (words.empty())
    return sql.find_first_not_of(" \t\r\n") != std::string::npos &&
           sql[sql.find_first_not_of(" \t\r\n")] == '{';
  return words[0] == "CALL" || words[0] == "EXEC" || words[0] == "EXECUTE";
}

std::string changeReport(const std::string& sql, std::int64_t rows) {
  const std::vector<std::string> words = leadingWords(sql, 1);
  const std::string verb = words.empty() ? "" : words[0];
  const char* done = verb == "INSERT"   ? "inserted"
                     : verb == "UPDATE" ? "updated"
                     : verb == "DELETE" ? "deleted"
                     : verb == "MERGE"  ? "merged"
                                        : nullptr;
  if (done == nullptr) return verb.empty() ? "OK" : verb;
  return fmt::format("{} {} {}", rows, rows == 1 ? "row" : "rows", done);
}

}  // namespace

ShellSession::~ShellSession() {
  tx_.reset();
  conn_.reset();
  (void)db_.close();
}

Status ShellSession::connect(const Context& ctx) {
  if (conn_) return okStatus();
  auto conn = db_.conn(ctx);
  if (!conn.ok()) return std::move(conn).error();
  conn_.emplace(std::move(conn).value());
  return okStatus();
}

const sql::Querier& ShellSession::querier() const {
  if (tx_) return *tx_;
  return *conn_;
}

Status ShellSession::run(const std::string& sql, const Context& ctx, ResultWriter& out) {
  VARN_TRY(connect(ctx));
  switch (transactionWord(sql)) {
    case TransactionWord::Begin: {
      if (tx_) return Error::of(ErrorKind::Other, "a transaction is already open");
      auto tx = conn_->begin(ctx);
      if (!tx.ok()) return settle(std::move(tx).error(), ctx);
      tx_.emplace(std::move(tx).value());
      out.note("BEGIN");
      return okStatus();
    }
    case TransactionWord::Commit:
      if (tx_) return endTransaction(true, out);
      break;
    case TransactionWord::Rollback:
      if (tx_) return endTransaction(false, out);
      break;
    case TransactionWord::None:
      break;
  }
  Status done = runQueryOrExec(sql, ctx, out);
  if (!done.ok()) return settle(std::move(done).error(), ctx);
  return done;
}

Status ShellSession::runQueryOrExec(const std::string& sql, const Context& ctx, ResultWriter& out) {
  if (isCall(sql)) return exec(sql, ctx, out);
  // A statement that returns no rows is refused as a query before it runs, and then executed.
  auto rows = querier().query(ctx, sql);
  if (!rows.ok()) {
    if (errors::RUZE_NOT_QUERY_SQL.matches(rows.error())) return exec(sql, ctx, out);
    return std::move(rows).error();
  }
  return writeRows(*rows, out);
}

Status ShellSession::query(const std::string& sql, const std::vector<sql::Value>& args,
                           const Context& ctx, ResultWriter& out) {
  VARN_TRY(connect(ctx));
  auto rows = querier().query(ctx, sql, args);
  if (!rows.ok()) return settle(std::move(rows).error(), ctx);
  Status written = writeRows(*rows, out);
  if (!written.ok()) return settle(std::move(written).error(), ctx);
  return written;
}

Status ShellSession::runInTransaction(const Context& ctx,
                                      const std::function<Status(const sql::Querier&)>& work) {
  VARN_TRY(connect(ctx));
  if (tx_) {
    Status done = work(*tx_);
    if (!done.ok()) return settle(std::move(done).error(), ctx);
    return done;
  }
  auto tx = conn_->begin(ctx);
  if (!tx.ok()) return settle(std::move(tx).error(), ctx);
  Status done = work(*tx);
  if (!done.ok()) {
    (void)tx->rollback();
    return settle(std::move(done).error(), ctx);
  }
  if (Status committed = tx->commit(); !committed.ok())
    return settle(std::move(committed).error(), ctx);
  return okStatus();
}

Status ShellSession::writeRows(sql::Rows& rows, ResultWriter& out) {
  auto types = rows.columnTypes();
  if (!types.ok()) return std::move(types).error();
  out.begin(*types);
  CellReader reader(std::move(types).value());
  std::int64_t count = 0;
  while (rows.next()) {
    VARN_ASSIGN_OR_RETURN(Cells cells, reader.read(rows));
    out.row(std::move(cells));
    ++count;
  }
  if (std::optional<Error> failed = rows.err()) return *failed;
  out.end(count);
  return okStatus();
}

Status ShellSession::exec(const std::string& sql, const Context& ctx, ResultWriter& out) {
  auto result = querier().exec(ctx, sql);
  if (!result.ok()) return std::move(result).error();
  out.note(changeReport(sql, result->rowsAffected));
  return okStatus();
}

Status ShellSession::endTransaction(bool commit, ResultWriter& out) {
  Status ended = commit ? tx_->commit() : tx_->rollback();
  tx_.reset();
  if (!ended.ok()) return ended;
  out.note(commit ? "COMMIT" : "ROLLBACK");
  return okStatus();
}

bool ShellSession::rollbackOpenTransaction() {
  if (!tx_) return false;
  (void)tx_->rollback();
  tx_.reset();
  return true;
}

Error ShellSession::settle(Error error, const Context& ctx) {
  // A canceled call closes its session; any other failure may have, which a ping tells.
  const bool ended = error.kind() == ErrorKind::Canceled || !conn_->pingContext(ctx).ok();
  if (!ended) return error;
  notice_ = tx_ ? "the session ended, and its transaction with it; the next statement opens a "
                  "new session"
                : "the session ended; the next statement opens a new one";
  tx_.reset();
  conn_.reset();
  return error;
}

std::optional<std::string> ShellSession::takeNotice() {
  return std::exchange(notice_, std::nullopt);
}

}  // namespace varn::shell
