// Calls varnlite's procedures: arguments by name, output parameters into the caller's variables,
// and a cursor output read as rows.
#include <cstdio>
#include <string>

#include "varn/varn.h"

int main(int argc, char** argv) {
  const char* dsn = argc > 1 ? argv[1] : "varn://SYSDBA:SYSDBA@127.0.0.1:5236";
  if (!varn::driver::ensureRegistered().ok()) return 1;
  auto db = varn::sql::open("varn", dsn);
  if (!db.ok()) return 1;
  // README: begin
  // Named arguments, in any order, and output parameters written into the caller's variables.
  std::int64_t b = 5;
  std::string c;
  auto call = db->prepare("call SP_ADD(?, ?, ?)");
  if (!call.ok()) return 1;
  auto done = call->exec(varn::Context::background(),
                         {varn::sql::named("C", varn::sql::out(&c)),
                          varn::sql::named("B", varn::sql::inOut(&b)), varn::sql::named("A", 2)});
  // done.ok(): b == 7, c == "sum 7"

  // A cursor output parameter arrives as rows; they keep the call's connection until closed or
  // read to the end. A NULL cursor leaves them null (rows.isNull()).
  varn::sql::Rows rows;
  auto opened = db->exec("call SP_OPEN_ROWS(?, ?)", {250, varn::sql::out(&rows)});
  std::int64_t sum = 0;
  while (rows.next()) {
    std::int64_t n = 0;
    if (rows.scan(n).ok()) sum += n;
  }
  // README: end
  if (!done.ok() || !opened.ok()) return 1;
  std::printf("b %lld, c \"%s\", cursor sum %lld\n", static_cast<long long>(b), c.c_str(),
              static_cast<long long>(sum));
  return 0;
}
