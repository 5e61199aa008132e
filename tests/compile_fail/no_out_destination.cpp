// expect: no output destination of this type
#include "varn/varn.h"

struct Point {
  int x, y;
};

void misuse(const varn::sql::DB& db) {
  Point p{};
  (void)db.exec("call P(?)", {varn::sql::out(&p)});
}
