// The same calls spelt right compile: the cases above fail for their misuse alone.
#include <optional>
#include <string>

#include "varn/varn.h"

struct Point {
  int x, y;
};

template <>
struct varn::sql::Converter<Point> {
  static Value toValue(const Point& p) {
    return Value(std::to_string(p.x) + "," + std::to_string(p.y));
  }
};

void use(const varn::sql::DB& db) {
  std::optional<std::int32_t> out;
  (void)db.exec("select ?, ?, ?, ?", {std::nullopt, std::string("a"), Point{1, 2},
                                      varn::sql::out(&out)});
}
