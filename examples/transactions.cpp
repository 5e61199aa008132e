// A transaction that commits, one that rolls back, one abandoned, and a read-only one that may
// not write: the table ends with the committed row alone.
#include <cstdio>

#include "varn/varn.h"

int main(int argc, char** argv) {
  const char* dsn = argc > 1 ? argv[1] : "varn://SYSDBA:SYSDBA@127.0.0.1:5236";
  if (!varn::driver::ensureRegistered().ok()) return 1;
  auto db = varn::sql::open("varn", dsn);
  if (!db.ok() || !db->exec("create table ACCOUNTS(ID int, BALANCE int)").ok()) return 1;
  const auto ctx = varn::Context::background();
  // README: begin
  // A transaction holds one connection of the pool until commit() or rollback(); its query,
  // queryRow, exec and prepare run on it. Destroyed while open, it rolls back.
  auto tx = db->begin(ctx);
  if (!tx.ok()) return 1;
  if (!tx->exec("insert into ACCOUNTS values(?, ?)", {1, 100}).ok()) return 1;
  if (auto committed = tx->commit(); !committed.ok()) return 1;
  // A second commit (or a call after the end) fails: the transaction is over.

  if (auto undone = db->begin(ctx); undone.ok()) {
    (void)undone->exec("insert into ACCOUNTS values(2, 200)");
    (void)undone->rollback();
  }
  if (auto abandoned = db->begin(ctx); abandoned.ok()) {
    (void)abandoned->exec("insert into ACCOUNTS values(3, 300)");
  }  // rolled back here; the connection goes back to the pool clean

  // Read-only transactions refuse writes; isolation levels are asked for the same way.
  auto reading =
      db->begin(ctx, {.isolation = varn::sql::IsolationLevel::ReadCommitted, .readOnly = true});
  if (!reading.ok()) return 1;
  auto refused = reading->exec("delete from ACCOUNTS");
  (void)reading->commit();
  // README: end
  std::int64_t rows = 0;
  if (!db->queryRow("select count(*) from ACCOUNTS").scan(rows).ok()) return 1;
  std::printf("accounts: %lld; read-only delete %s\n", static_cast<long long>(rows),
              refused.ok() ? "allowed" : "refused");
  return 0;
}
