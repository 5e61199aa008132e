// One statement over many rows, sent as one request: by default all or nothing, and with
// continueBatchOnError the rows that can run do.
#include <cstdio>
#include <string>

#include "varn/varn.h"

int main(int argc, char** argv) {
  const std::string dsn = argc > 1 ? argv[1] : "varn://SYSDBA:SYSDBA@127.0.0.1:5236";
  if (!varn::driver::ensureRegistered().ok()) return 1;
  auto db = varn::sql::open("varn", dsn);
  if (!db.ok() || !db->exec("create table ITEMS(ID int primary key, NAME varchar(10))").ok()) {
    return 1;
  }
  const auto ctx = varn::Context::background();
  // README: begin
  auto insert = db->prepare("insert into ITEMS(ID, NAME) values(?, ?)");
  if (!insert.ok()) return 1;
  // By default a batch is all or nothing: row 2 repeats the key, so the call fails and no row of
  // the batch stays.
  auto whole = insert->execBatch(ctx, {{1, "a"}, {1, "b"}, {2, "c"}});
  // whole.ok() is false.

  // With continueBatchOnError the other rows run and stay; the failed ones are kRowFailed in
  // rowCounts and `failure` says why.
  auto lenient = varn::sql::open("varn", dsn + "?continueBatchOnError=1");
  if (!lenient.ok()) return 1;
  auto again = lenient->prepare("insert into ITEMS(ID, NAME) values(?, ?)");
  if (!again.ok()) return 1;
  auto partial = again->execBatch(ctx, {{1, "a"}, {1, "b"}, {2, "c"}});
  // partial->rowCounts == {1, kRowFailed, 1}, partial->rowsAffected == 2
  // README: end
  if (!partial.ok()) return 1;
  std::printf("default batch %s; lenient batch changed %lld rows, failure %s\n",
              whole.ok() ? "succeeded" : "failed", static_cast<long long>(partial->rowsAffected),
              partial->failure ? "reported" : "none");
  return 0;
}
