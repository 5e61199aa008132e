// Composite values both ways: a structure to a procedure and back, and arrays in a table's
// column.
#include <cstdio>

#include "varn/varn.h"

int main(int argc, char** argv) {
  const char* dsn = argc > 1 ? argv[1] : "varn://SYSDBA:SYSDBA@127.0.0.1:5236";
  if (!varn::driver::ensureRegistered().ok()) return 1;
  auto db = varn::sql::open("varn", dsn);
  if (!db.ok() || !db->exec("create table SERIES(ID int, V VL_INT_ARRAY)").ok()) return 1;
  // README: begin
  // A composite value is made from its type's full name and its elements; the driver asks the
  // server to describe the type when the value is bound. A nested member is a VarnArray or
  // VarnStruct of its own, whose type name may be empty: the enclosing type decides.
  using varn::types::VarnArray;
  using varn::types::VarnStruct;
  VarnStruct point;
  auto echoed =
      db->exec("call SP_ECHO_VL_POINT(?, ?)",
               {VarnStruct("SYSDBA.VL_POINT", {3, "north"}).value(), varn::sql::out(&point)});
  if (!echoed.ok()) return 1;
  if (!db->exec("insert into SERIES values(1, ?)", {VarnArray("VL_INT_ARRAY", {1, 2, 3}).value()})
           .ok()) {
    return 1;
  }
  // Read back, a value holds its members as client values.
  VarnArray series;
  if (!db->queryRow("select V from SERIES where ID = 1").scan(series).ok()) return 1;
  // README: end
  std::printf("point %s, series %s\n", point.text().c_str(), series.text().c_str());
  return 0;
}
