// Composite values end to end against a real varnlite: each built-in type goes to the server and
// back through its echo procedure, and through a table whose columns are of those types, both
// through the access layer and on the driver's own connection.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/statement/statement.h"
#include "tests/integration/varnlite_suite.h"
#include "varn/composite.h"
#include "varn/lob.h"
#include "varn/sql/args.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using sql::Value;
using types::VarnArray;
using types::VarnBlob;
using types::VarnClob;
using types::VarnStruct;

const Context kCtx = Context::background();

// One value of each built-in type, and the text it reads back as.
struct Sample {
  std::string type;
  Value value;
  std::string text;
};

std::vector<Sample> samples() {
  const std::string longText(3000, 'x');
  return {
      {"VL_INT_ARRAY", VarnArray("SYSDBA.VL_INT_ARRAY", {1, Value(), -7, 2147483647}).value(),
       "[1, <nil>, -7, 2147483647]"},
      {"VL_INT_SARRAY", VarnArray("VL_INT_SARRAY", {5, 6}).value(), "[5, 6]"},
      {"VL_POINT", VarnStruct("VL_POINT", {3, "north é"}).value(), "(3, north é)"},
      {"VL_ITEM",
       VarnStruct("VL_ITEM", {std::int64_t{-9000000000}, "pen", "12.5", Value(), true,
                              VarnClob(longText).value(),
                              VarnBlob(std::vector<std::uint8_t>{0, 1, 255}).value()})
           .value(),
       "(-9000000000, pen, 12.5000, <nil>, true, " + longText + ", " + std::string("\0\1\xFF", 3) +
           ")"},
      {"VL_SHAPE",
       VarnStruct("VL_SHAPE", {"ring", VarnStruct("", {Value(), "c"}).value(),
                               VarnArray("", {4, 5, 6}).value()})
           .value(),
       "(ring, (<nil>, c), [4, 5, 6])"},
  };
}

std::string textOf(const Value& value) {
  VarnArray array;
  if (array.scan(value).ok()) return array.valid() ? array.text() : "NULL";
  VarnStruct structure;
  if (structure.scan(value).ok()) return structure.valid() ? structure.text() : "NULL";
  return "not a composite: " + value.typeName();
}

class CompositeTest : public testing::VarnliteSuite {
 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(driver::ensureRegistered().ok());
    auto db = sql::open("varn", dsn());
    ASSERT_TRUE(db.ok()) << db.error().message();
    db_ = std::move(db).value();
  }

  std::optional<sql::DB> db_;
};

TEST_F(CompositeTest, EveryTypeRoundTripsThroughItsEchoProcedure) {
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.type);
    Value back;
    auto done =
        db_->exec("CALL SP_ECHO_" + sample.type + "(?, ?)", {sample.value, sql::out(&back)});
    ASSERT_TRUE(done.ok()) << done.error().message();
    EXPECT_EQ(textOf(back), sample.text);

    // A value read back goes out again as it came.
    Value again;
    done = db_->exec("CALL SP_ECHO_" + sample.type + "(?, ?)", {back, sql::out(&again)});
    ASSERT_TRUE(done.ok()) << done.error().message();
    EXPECT_EQ(textOf(again), sample.text);

    // NULL both ways.
    Value none = 1;
    done = db_->exec("CALL SP_ECHO_" + sample.type + "(?, ?)", {Value(), sql::out(&none)});
    ASSERT_TRUE(done.ok()) << done.error().message();
    EXPECT_TRUE(none.isNull());
  }
}

TEST_F(CompositeTest, ColumnsOfEveryTypeThroughTheAccessLayerAndTheDriver) {
  ASSERT_TRUE(db_->exec("CREATE TABLE SHAPES(ID INT, A VL_INT_ARRAY, S VL_INT_SARRAY, "
                        "P VL_POINT, I VL_ITEM, R VL_SHAPE)")
                  .ok());
  std::vector<Value> row = {1};
  std::vector<std::string> expected;
  for (const Sample& sample : samples()) {
    row.push_back(sample.value);
    expected.push_back(sample.text);
  }
  auto inserted = db_->exec("INSERT INTO SHAPES VALUES(?, ?, ?, ?, ?, ?)", row);
  ASSERT_TRUE(inserted.ok()) << inserted.error().message();
  ASSERT_TRUE(db_->exec("INSERT INTO SHAPES(ID) VALUES(2)").ok());

  auto rows = db_->query("SELECT A, S, P, I, R FROM SHAPES ORDER BY ID");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  std::vector<Value> columns(5);
  ASSERT_TRUE(rows->next());
  ASSERT_TRUE(rows->scan(columns[0], columns[1], columns[2], columns[3], columns[4]).ok());
  for (std::size_t i = 0; i < columns.size(); ++i) EXPECT_EQ(textOf(columns[i]), expected[i]);
  ASSERT_TRUE(rows->next());
  ASSERT_TRUE(rows->scan(columns[0], columns[1], columns[2], columns[3], columns[4]).ok());
  for (const Value& column : columns) EXPECT_TRUE(column.isNull());
  EXPECT_FALSE(rows->next());

  // The driver's own connection reads the same.
  auto conn = sql::findDriver("varn")->open(dsn());
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  auto query = (*conn)->prepare(kCtx, "SELECT R FROM SHAPES WHERE ID = ?");
  ASSERT_TRUE(query.ok()) << query.error().message();
  auto driverRows = (*query)->query(kCtx, std::vector<Value>{1});
  ASSERT_TRUE(driverRows.ok()) << driverRows.error().message();
  std::vector<Value> one(1);
  ASSERT_TRUE((*driverRows)->next(one).ok());
  EXPECT_EQ(textOf(one[0]), expected[4]);
  EXPECT_TRUE((*driverRows)->close().ok());
  EXPECT_TRUE((*query)->close().ok());
  EXPECT_TRUE((*conn)->close().ok());
}

TEST_F(CompositeTest, OutputsGoIntoCompositeDestinations) {
  auto conn = sql::findDriver("varn")->open(dsn());
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  auto call = (*conn)->prepare(kCtx, "CALL SP_ECHO_VL_POINT(?, ?)");
  ASSERT_TRUE(call.ok()) << call.error().message();
  VarnStruct point;
  const std::vector<Value> args = {VarnStruct("VL_POINT", {1, "a"}).value(), sql::out(&point)};
  auto done = (*call)->exec(kCtx, args);
  ASSERT_TRUE(done.ok()) << done.error().message();
  ASSERT_TRUE(point.valid());
  EXPECT_EQ(point.getAttributes(), (std::vector<Value>{std::int64_t{1}, "a"}));
  EXPECT_TRUE((*call)->close().ok());
  EXPECT_TRUE((*conn)->close().ok());

  VarnArray items;
  done = db_->exec("CALL SP_ECHO_VL_INT_ARRAY(?, ?)",
                   {VarnArray("VL_INT_ARRAY", {}).value(), sql::out(&items)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_TRUE(items.valid());
  EXPECT_TRUE(items.getArray().empty());
}

TEST_F(CompositeTest, MismatchedTypesAreRefused) {
  // A structure of another type: the server refuses it by its packed descriptor.
  Value back;
  auto other = db_->exec("CALL SP_ECHO_VL_ITEM(?, ?)",
                         {VarnStruct("VL_POINT", {1, "a"}).value(), sql::out(&back)});
  EXPECT_FALSE(other.ok());

  // An object image is checked against the parameter's type before anything is sent.
  const std::vector<std::uint8_t> pointImage = {
      0xFF, 0xE4, 0xA7, 0x04, 17, 0,    0, 0,                                      // head
      0x77, 0,    0,    0x02, 0,  0x07, 0, 0x04, 0, 0, 0, 0x02, 0, 0x32, 0, 0, 0,  // check
      0,    21,   0,    0,    0,  0,    1, 4,    0, 8, 0, 0,    0, 0,    1, 4, 0,
      'e',  'a',  's',  't'};  // (8, east)
  auto image = db_->exec("CALL SP_ECHO_VL_ITEM(?, ?)", {pointImage, sql::out(&back)});
  ASSERT_FALSE(image.ok());
  EXPECT_TRUE(errors::RUZE_INVALID_OBJ_BLOB.matches(image.error())) << image.error().message();
  auto matching = db_->exec("CALL SP_ECHO_VL_POINT(?, ?)", {pointImage, sql::out(&back)});
  ASSERT_TRUE(matching.ok()) << matching.error().message();
  EXPECT_EQ(textOf(back), "(8, east)");

  // Element counts and lengths the type does not take.
  auto fewer = db_->exec("CALL SP_ECHO_VL_POINT(?, ?)",
                         {VarnStruct("VL_POINT", {1}).value(), sql::out(&back)});
  ASSERT_FALSE(fewer.ok());
  EXPECT_TRUE(errors::RUZE_STRUCT_MEM_NOT_MATCH.matches(fewer.error()));
  auto longer = db_->exec("CALL SP_ECHO_VL_INT_SARRAY(?, ?)",
                          {VarnArray("VL_INT_SARRAY", {1, 2, 3, 4}).value(), sql::out(&back)});
  ASSERT_FALSE(longer.ok());
  EXPECT_TRUE(errors::RUZE_INVALID_ARRAY_LEN.matches(longer.error()));

  // Types are resolved by name: an unknown one fails at the server, an empty one before it.
  auto unknown = db_->exec("CALL SP_ECHO_VL_POINT(?, ?)",
                           {VarnStruct("NO_SUCH_TYPE", {1, "a"}).value(), sql::out(&back)});
  EXPECT_FALSE(unknown.ok());
  ASSERT_TRUE(db_->exec("CREATE TABLE LOOSE(X VL_POINT)").ok());
  auto unnamed = db_->exec("INSERT INTO LOOSE VALUES(?)", {VarnStruct("", {1, "a"}).value()});
  ASSERT_FALSE(unnamed.ok());
  EXPECT_TRUE(errors::RUZE_INVALID_COMPLEX_TYPE_NAME.matches(unnamed.error()));

  // The session is still in step after every refusal.
  std::int64_t one = 0;
  ASSERT_TRUE(db_->queryRow("SELECT 1").scan(one).ok());
  EXPECT_EQ(one, 1);
}

// The batch layout has no form for composite values: a server asked for it answers a result with
// a composite column in the row layout, which carries it, and a result of plain columns still in
// the batch layout.
class CompositeBatchLayoutTest : public testing::VarnliteSuite {
 public:
  static void SetUpTestSuite() { startServer({"--batch-rows", "on"}); }
};

TEST_F(CompositeBatchLayoutTest, AResultWithACompositeColumnComesInTheRowLayout) {
  ASSERT_TRUE(driver::ensureRegistered().ok());
  auto db = sql::open("varn", dsn("isBdtaRS=true"));
  ASSERT_TRUE(db.ok()) << db.error().message();
  ASSERT_TRUE(db->exec("CREATE TABLE SHAPES(ID INT, V VARCHAR(10), A VL_INT_ARRAY, "
                       "S VL_INT_SARRAY, P VL_POINT, I VL_ITEM, R VL_SHAPE, N DECIMAL(10,2))")
                  .ok());
  const std::vector<Sample> all = samples();
  std::vector<Value> row = {1, "one"};
  for (const Sample& sample : all) row.push_back(sample.value);
  row.push_back("12.50");
  auto inserted = db->exec("INSERT INTO SHAPES VALUES(?, ?, ?, ?, ?, ?, ?, ?)", row);
  ASSERT_TRUE(inserted.ok()) << inserted.error().message();
  ASSERT_TRUE(db->exec("INSERT INTO SHAPES(ID) VALUES(2)").ok());

  const std::vector<std::string> columns = {"A", "S", "P", "I", "R"};
  for (std::size_t c = 0; c < columns.size(); ++c) {
    SCOPED_TRACE(all[c].type);
    auto rows = db->query("SELECT ID, V, " + columns[c] + ", N FROM SHAPES ORDER BY ID");
    ASSERT_TRUE(rows.ok()) << rows.error().message();
    std::int64_t id = 0;
    Value v, composite, n;
    ASSERT_TRUE(rows->next());
    ASSERT_TRUE(rows->scan(id, v, composite, n).ok());
    EXPECT_EQ(id, 1);
    EXPECT_EQ(textOf(composite), all[c].text);
    ASSERT_TRUE(rows->next());
    ASSERT_TRUE(rows->scan(id, v, composite, n).ok());
    EXPECT_EQ(id, 2);
    EXPECT_TRUE(composite.isNull());
    EXPECT_TRUE(n.isNull());
    EXPECT_FALSE(rows->next());
  }

  // Which layout the server chose, as the driver's statement read it.
  auto conn = sql::findDriver("varn")->open(dsn("isBdtaRS=true"));
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  for (const auto& [sql, batch] : std::vector<std::pair<std::string, bool>>{
           {"SELECT ID, V, N FROM SHAPES ORDER BY ID", true},
           {"SELECT ID, V, P, N FROM SHAPES ORDER BY ID", false},
           {"SELECT A, S, P, I, R FROM SHAPES ORDER BY ID", false}}) {
    auto query = (*conn)->prepare(kCtx, sql);
    ASSERT_TRUE(query.ok()) << query.error().message();
    auto driverRows = (*query)->query(kCtx, {});
    ASSERT_TRUE(driverRows.ok()) << sql << ": " << driverRows.error().message();
    EXPECT_EQ(static_cast<driver::VarnStatement&>(**query).execInfo().rsBdta, batch) << sql;
    std::vector<Value> values(sql.starts_with("SELECT A") ? 5 : (batch ? 3 : 4));
    EXPECT_TRUE((*driverRows)->next(values).ok()) << sql;
    EXPECT_TRUE((*driverRows)->close().ok());
    EXPECT_TRUE((*query)->close().ok());
  }
  EXPECT_TRUE((*conn)->close().ok());
}

}  // namespace
}  // namespace varn
