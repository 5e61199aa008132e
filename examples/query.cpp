// Opens a handle and reads rows back into typed variables; a NULL lands in a std::optional.
#include <cstdio>
#include <optional>
#include <string>

#include "varn/varn.h"

int main(int argc, char** argv) {
  const char* dsn = argc > 1 ? argv[1] : "varn://SYSDBA:SYSDBA@127.0.0.1:5236";
  // README: begin
  if (!varn::driver::ensureRegistered().ok()) return 1;
  auto db = varn::sql::open("varn", dsn);  // no session yet: only a malformed DSN fails here
  if (!db.ok()) {
    std::fprintf(stderr, "%s\n", db.error().message().c_str());
    return 1;
  }
  (void)db->exec("create table ORDERS(ID bigint, NAME varchar(20))");
  (void)db->exec("insert into ORDERS values(101, 'first'), (102, null)");

  // Rows, scanned into typed variables: any integer width (checked against its range), float,
  // double, bool, text, bytes, time, and the driver's VarnDecimal, VarnTimestamp and intervals.
  auto rows = db->query("select ID, NAME from ORDERS where ID > ?", {100});
  while (rows.ok() && rows->next()) {
    long long id = 0;
    std::optional<std::string> name;  // a NULL needs a std::optional
    if (!rows->scan(id, name).ok()) break;
    std::printf("%lld %s\n", id, name.value_or("NULL").c_str());
  }
  if (rows.ok() && rows->err()) return 1;  // an early end, not the last row

  // One row; no row at all is the error sql::noRows().
  std::int64_t count = 0;
  if (auto s = db->queryRow("select count(*) from ORDERS").scan(count); !s.ok()) return 1;
  // README: end
  std::printf("%lld orders\n", static_cast<long long>(count));
  return 0;
}
