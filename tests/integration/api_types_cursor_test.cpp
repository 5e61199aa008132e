// CURSOR columns against varnlite: each row's cursor value read as sql::Rows of its own, across
// pages of the outer and of the nested rows, and what becomes of it when the outer rows move on
// or close.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "varn/varn.h"
#include "varnlite_suite.h"

namespace varn {
namespace {

// Orders 1 to 3 with 0, 1 and 3 items; one item has no quantity. Two rows a page, so that both
// the orders and the items of order 3 take a fetch.
constexpr const char* kItemsPerOrder =
    "select ID, cursor(select NAME, QTY from CUR_ITEMS where ORDER_ID = o.ID order by NAME) "
    "as ITEMS from CUR_ORDERS o order by ID";

class ApiTypesCursor : public testing::VarnliteSuite {
 protected:
  static void SetUpTestSuite() { startServer({"--rows-per-page", "2"}); }
  void SetUp() override {
    VarnliteSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(driver::ensureRegistered().ok());
    auto db = sql::open("varn", dsn());
    ASSERT_TRUE(db.ok()) << db.error().message();
    db_.emplace(std::move(db).value());
    for (const char* statement : {
             "create table if not exists CUR_ORDERS(ID int primary key)",
             "create table if not exists CUR_ITEMS(ORDER_ID int, NAME varchar(10), QTY double)",
             "delete from CUR_ORDERS",
             "delete from CUR_ITEMS",
             "insert into CUR_ORDERS values (1), (2), (3)",
             "insert into CUR_ITEMS values (2, 'x', 1.5), (3, 'z', 2), (3, 'y', null), "
             "(3, 'w', 3)",
         }) {
      auto done = db_->exec(statement);
      ASSERT_TRUE(done.ok()) << statement << ": " << done.error().message();
    }
  }

  // "NAME:QTY" per nested row, NULL as "-".
  static std::vector<std::string> readItems(sql::Rows& items) {
    std::vector<std::string> out;
    for (auto& item : items) {
      auto row = item.as<std::string, std::optional<double>>();
      EXPECT_TRUE(row.ok()) << row.error().message();
      if (!row.ok()) break;
      const auto& [name, qty] = *row;
      out.push_back(name + ":" + (qty ? std::to_string(static_cast<int>(*qty * 10)) : "-"));
    }
    EXPECT_FALSE(items.err()) << items.err()->message();
    return out;
  }

  std::optional<sql::DB> db_;
};

TEST_F(ApiTypesCursor, EachRowHoldsItsOwnRows) {
  auto rows = db_->query(kItemsPerOrder);
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  auto types = rows->columnTypes();
  ASSERT_TRUE(types.ok());
  EXPECT_EQ((*types)[1].databaseTypeName, "CURSOR");
  std::map<std::int64_t, std::vector<std::string>> seen;
  while (rows->next()) {
    std::int64_t id = 0;
    sql::Rows items;
    ASSERT_TRUE(rows->scan(id, items).ok());
    ASSERT_FALSE(items.isNull());
    EXPECT_EQ(items.columns(), (std::vector<std::string>{"NAME", "QTY"}));
    seen[id] = readItems(items);
  }
  ASSERT_FALSE(rows->err()) << rows->err()->message();
  const std::map<std::int64_t, std::vector<std::string>> expected = {
      {1, {}}, {2, {"x:15"}}, {3, {"w:30", "y:-", "z:20"}}};
  EXPECT_EQ(seen, expected);
}

TEST_F(ApiTypesCursor, ParametersReachTheNestedQueryAndAPreparedStatementRunsAgain) {
  auto stmt = db_->prepare(
      "select ID, cursor(select NAME from CUR_ITEMS where ORDER_ID = o.ID and NAME > ? "
      "order by NAME) as ITEMS from CUR_ORDERS o where ID = ?");
  ASSERT_TRUE(stmt.ok()) << stmt.error().message();
  for (const auto& [after, want] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"a", {"w", "y", "z"}}, {"x", {"y", "z"}}}) {
    auto rows = stmt->query(Context::background(), {after, 3});
    ASSERT_TRUE(rows.ok()) << rows.error().message();
    ASSERT_TRUE(rows->next()) << (rows->err() ? rows->err()->message() : "");
    sql::Rows items;
    std::int64_t id = 0;
    ASSERT_TRUE(rows->scan(id, items).ok());
    std::vector<std::string> names;
    for (auto& item : items) {
      auto name = item.as<std::string>();
      ASSERT_TRUE(name.ok());
      names.push_back(*name);
    }
    EXPECT_EQ(names, want) << after;
    EXPECT_FALSE(rows->next());
    EXPECT_FALSE(rows->err());
  }
}

TEST_F(ApiTypesCursor, NestedRowsEndWhenTheOuterRowsMoveOnOrClose) {
  auto rows = db_->query(kItemsPerOrder + std::string(" desc"));
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  ASSERT_TRUE(rows->next());
  std::int64_t id = 0;
  sql::Rows items;
  ASSERT_TRUE(rows->scan(id, items).ok());
  ASSERT_EQ(id, 3);
  // Read in part, then the outer rows move on: the rest of order 3's items are gone.
  ASSERT_TRUE(items.next());
  ASSERT_TRUE(rows->next());
  EXPECT_FALSE(items.next());
  ASSERT_TRUE(items.err());
  EXPECT_TRUE(errors::RUZE_RESULTSET_CLOSED.matches(*items.err())) << items.err()->message();

  // Order 2's items, while on its row, read whole; a second scan of the column has nothing left.
  sql::Rows again;
  ASSERT_TRUE(rows->scan(id, items).ok());
  auto taken = rows->scan(id, again);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(readItems(items), (std::vector<std::string>{"x:15"}));

  // Closing the outer rows closes the nested ones.
  ASSERT_TRUE(rows->next());
  ASSERT_TRUE(rows->scan(id, items).ok());
  ASSERT_EQ(id, 1);
  ASSERT_TRUE(rows->close().ok());
  EXPECT_FALSE(items.next());
  ASSERT_TRUE(items.err());
  EXPECT_TRUE(errors::RUZE_RESULTSET_CLOSED.matches(*items.err())) << items.err()->message();
  EXPECT_TRUE(items.close().ok());
}

TEST_F(ApiTypesCursor, WrongUsesAreErrors) {
  auto rows = db_->query(kItemsPerOrder);
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  ASSERT_TRUE(rows->next());
  std::int64_t id = 0;
  std::string text;
  auto asText = rows->scan(id, text);
  ASSERT_FALSE(asText.ok());
  EXPECT_EQ(asText.error().kind(), ErrorKind::UnsupportedScan) << asText.error().message();
  sql::Rows notACursor;
  std::int64_t number = 0;
  auto idAsRows = rows->scan(notACursor, number);
  ASSERT_FALSE(idAsRows.ok());
  EXPECT_EQ(idAsRows.error().kind(), ErrorKind::UnsupportedScan);
  ASSERT_TRUE(rows->close().ok());

  // Forms the server does not serve are refused with a reason.
  for (const char* sql : {
           "select cursor(select * from CUR_ITEMS) from CUR_ORDERS",
           "select cursor(select cursor(select 1 as A) as B) as C",
           "select cursor(values (1)) as C",
       }) {
    auto refused = db_->query(sql);
    EXPECT_FALSE(refused.ok()) << sql;
  }
}

}  // namespace
}  // namespace varn
