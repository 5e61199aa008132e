// Every kind of value in and out: arguments bind as the server type of their C++ type, outputs go
// into typed variables, rows read as tuples, and an application's own type becomes an argument
// through its converter.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "varn/decimal.h"  // VarnDecimal, big integers and floats: brings the GMP and MPFR headers
#include "varn/varn.h"

// An application's own type as an argument: one specialisation, found wherever it is passed.
struct Sku {
  std::string code;
};
template <>
struct varn::sql::Converter<Sku> {
  static Value toValue(const Sku& sku) { return Value("SKU-" + sku.code); }
};

int main(int argc, char** argv) {
  const char* dsn = argc > 1 ? argv[1] : "varn://SYSDBA:SYSDBA@127.0.0.1:5236";
  if (!varn::driver::ensureRegistered().ok()) return 1;
  auto db = varn::sql::open("varn", dsn);
  if (!db.ok()) return 1;
  // README: begin
  // Each argument binds as its own type: std::int16_t as SMALLINT, float as REAL, a VarnDecimal
  // as DECIMAL with every digit, a std::chrono time point as DATETIME, an empty std::optional
  // (or std::nullopt) as NULL. nullptr and a char do not compile.
  using varn::types::VarnDecimal;
  (void)db->exec(
      "create table STOCK(SKU varchar(20), QTY smallint, PRICE decimal(38,2), "
      "WEIGHT real, ADDED timestamp, NOTE varchar(20))");
  auto price = VarnDecimal::fromBigInt(mpz_class("123456789012345678901234567890123456"));
  if (!price.ok()) return 1;
  const auto added = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5};
  auto inserted = db->exec("insert into STOCK values(?, ?, ?, ?, ?, ?)",
                           {Sku{"7"}, std::int16_t{12}, *price, 0.5F, added, std::nullopt});
  if (!inserted.ok()) return 1;

  // One row as a tuple: queryRow<T...> reads it into fresh variables of these types.
  auto item = db->queryRow<std::string, std::int16_t, std::string, std::optional<std::string>>(
      "select SKU, QTY, PRICE, NOTE from STOCK");
  if (!item.ok()) return 1;
  const auto& [sku, qty, text, note] = *item;

  // Rows in a range-for; the error that ended the loop, if any, is checked after it.
  auto rows = db->query("select QTY, WEIGHT from STOCK");
  if (!rows.ok()) return 1;
  double total = 0;
  for (auto& row : *rows) {
    if (auto pair = row.as<std::int16_t, float>(); pair.ok()) {
      total += std::get<0>(*pair) * std::get<1>(*pair);
    }
  }
  if (rows->err()) return 1;

  // Typed outputs take the datum as the server sent it: a VarnDecimal keeps every digit.
  VarnDecimal echoed;
  auto small = VarnDecimal::fromString("-1234.5");
  if (!small.ok()) return 1;
  auto call = db->exec("call SP_ECHO_DECIMAL(?, ?)", {*small, varn::sql::out(&echoed)});
  if (!call.ok()) return 1;

  // A CURSOR column holds rows of its own for each row: scan it into sql::Rows and read them
  // while on that row (the next row, or closing the outer rows, ends them).
  auto lots = db->query(
      "select SKU, cursor(select QTY, NOTE from STOCK s where s.SKU = t.SKU) as LOTS "
      "from STOCK t");
  if (!lots.ok()) return 1;
  int lotCount = 0;
  while (lots->next()) {
    std::string code;
    varn::sql::Rows lot;
    if (!lots->scan(code, lot).ok()) return 1;
    for (auto& row : lot) {
      if (auto lotQty = row.as<std::int16_t, std::optional<std::string>>(); lotQty.ok()) ++lotCount;
    }
    if (lot.err()) return 1;
  }
  if (lots->err()) return 1;
  // README: end
  std::printf("%s x%d at %s, note %s, weight %.1f, echoed %s, %d lot\n", sku.c_str(), qty,
              text.c_str(), note.value_or("NULL").c_str(), total, echoed.toString().c_str(),
              lotCount);
  return 0;
}
