// expect: this type is not an argument: specialise varn::sql::Converter<T>
#include "varn/varn.h"

struct Point {
  int x, y;
};

void misuse(const varn::sql::DB& db) { (void)db.exec("select ?", {Point{1, 2}}); }
