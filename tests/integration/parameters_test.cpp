// Parameters end to end against a real varnlite through the access layer: client values bound to
// server types and back through output parameters, named arguments, the character limits, and
// batches as one array request or row by row, with and without going on past failed rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "driver/errors.h"
#include "driver/types/bind_value.h"
#include "driver/types/datetime.h"
#include "driver/types/type_codes.h"
#include "tests/integration/varnlite_suite.h"
#include "varn/sql/args.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using sql::Value;
using types::argument;

class ParametersTest : public testing::VarnliteSuite {
 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(driver::ensureRegistered().ok());
    db_ = open();
  }

  // A handle on the suite's server with the given DSN options.
  static sql::DB open(const std::string& options = {}) {
    auto db = sql::open("varn", dsn(options));
    EXPECT_TRUE(db.ok()) << db.error().message();
    return std::move(db).value();
  }

  void exec(const std::string& text, const std::vector<Value>& args = {}) {
    auto result = db_->exec(text, args);
    ASSERT_TRUE(result.ok()) << text << ": " << result.error().message();
  }

  std::int64_t count(const std::string& text) {
    std::int64_t n = -1;
    Status scanned = db_->queryRow(text).scan(n);
    EXPECT_TRUE(scanned.ok()) << text << ": " << scanned.error().message();
    return n;
  }

  sql::Stmt prepare(const std::string& text) {
    auto stmt = db_->prepare(text);
    EXPECT_TRUE(stmt.ok()) << text << ": " << stmt.error().message();
    return std::move(stmt).value();
  }

  std::optional<sql::DB> db_;
};

const Context kCtx = Context::background();

TEST_F(ParametersTest, ProcedureParametersInOutAndInOut) {
  // Through a prepared statement and through the connection's own exec, by position and by name
  // in another order; the input-output parameter sends its value and receives the new one.
  sql::Stmt call = prepare("CALL SP_ADD(?, ?, ?)");
  std::int64_t b = 5;
  std::string c;
  auto done = call.exec(kCtx, {Value(2), sql::inOut(&b), sql::out(&c)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, "sum 7");

  std::optional<std::string> named;
  done = db_->exec("call sp_add(?, ?, ?)",
                   {sql::named("c", sql::out(&named)), sql::named("B", sql::inOut(&b)),
                    sql::named("a", Value(-10))});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(b, -3);
  EXPECT_EQ(named, "sum -3");

  // A destination for an input parameter leaves it unbound; a plain value cannot receive output.
  auto unbound = call.exec(kCtx, {sql::out(&b), sql::inOut(&b), sql::out(&c)});
  ASSERT_FALSE(unbound.ok());
  EXPECT_TRUE(errors::RUZE_UNBINDED_PARAMETER.matches(unbound.error()))
      << unbound.error().message();
  auto plain = call.exec(kCtx, {Value(1), Value(2), sql::out(&c)});
  ASSERT_FALSE(plain.ok());
  EXPECT_TRUE(errors::RUZE_UNSUPPORTED_OUTPARAM_TYPE.matches(plain.error()))
      << plain.error().message();
}

TEST_F(ParametersTest, OutputValuesLandInTypedDestinations) {
  std::int8_t ti = 0;
  std::int16_t si = 0;
  std::int32_t i = 0;
  std::int64_t bi = 0;
  Value decimal;
  float r = 0;
  double f = 0;
  std::string v;
  sql::Time date, stamp;
  std::string bin;
  Value bitBoolean;
  std::optional<bool> boolean;
  std::optional<std::int32_t> null = 1;
  auto done =
      db_->exec("CALL SP_TYPES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {sql::out(&ti), sql::out(&si), sql::out(&i), sql::out(&bi), sql::out(&decimal),
                 sql::out(&r), sql::out(&f), sql::out(&v), sql::out(&date), sql::out(&stamp),
                 sql::out(&bin), sql::out(&bitBoolean), sql::out(&boolean), sql::out(&null)});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(ti, 5);
  EXPECT_EQ(si, -300);
  EXPECT_EQ(i, 70000);
  EXPECT_EQ(bi, -9000000000);
  ASSERT_NE(decimal.get<std::shared_ptr<const sql::DriverValue>>(), nullptr);
  EXPECT_EQ(decimal.typeName(), "VarnDecimal");
  EXPECT_EQ((*decimal.get<std::shared_ptr<const sql::DriverValue>>())->text(), "-1234.50");
  EXPECT_EQ(r, 1.5f);
  EXPECT_EQ(f, -2.25);
  EXPECT_EQ(v, "héllo");
  EXPECT_EQ(date.civil().day, 29u);
  EXPECT_EQ(stamp.civil().nanos, 123456000);
  EXPECT_EQ(bin, "00FF10");
  // A BIT whose type name is "boolean" is a bool when it has no typed destination.
  EXPECT_EQ(bitBoolean, Value(true));
  EXPECT_EQ(boolean, true);
  EXPECT_EQ(null, std::nullopt);

  // NULL into a plain destination is its zero value.
  std::int32_t zero = 9;
  std::vector<Value> args(14);
  for (auto& a : args) a = sql::out(&v);
  args[13] = sql::out(&zero);
  ASSERT_TRUE(db_->exec("CALL SP_TYPES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", args).ok());
  EXPECT_EQ(zero, 0);
}

TEST_F(ParametersTest, CharacterLimitsAndEmptyTexts) {
  // By the client's type: 8187 bytes go as VARCHAR, 8188 as CLOB; both arrive whole.
  exec("CREATE TABLE TEXTS(N INT, T TEXT)");
  for (std::size_t length : {std::size_t{8187}, std::size_t{8188}}) {
    exec("INSERT INTO TEXTS VALUES(?, ?)",
         {Value(static_cast<std::int64_t>(length)), Value(std::string(length, 'x'))});
    EXPECT_EQ(count("SELECT LENGTH(T) FROM TEXTS WHERE N = " + std::to_string(length)),
              static_cast<std::int64_t>(length));
  }
  // By the server's type: a VARCHAR parameter holds 8188 bytes and refuses one more.
  sql::Stmt echo = prepare("CALL SP_ECHO_VARCHAR(?, ?)");
  std::string back;
  ASSERT_TRUE(echo.exec(kCtx, {Value(std::string(8188, 'y')), sql::out(&back)}).ok());
  EXPECT_EQ(back.size(), 8188u);
  auto cut = echo.exec(kCtx, {Value(std::string(8189, 'y')), sql::out(&back)});
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(errors::RUZE_STRING_CUT.matches(cut.error())) << cut.error().message();
  // A CHAR(10) parameter given 3000 bytes is sent with a precision that holds them.
  ASSERT_TRUE(prepare("CALL SP_ECHO_CHAR(?, ?)")
                  .exec(kCtx, {Value(std::string(3000, 'z')), sql::out(&back)})
                  .ok());
  EXPECT_EQ(back, std::string(3000, 'z'));

  // An empty text is NULL for a numeric parameter and an empty text for a character one.
  std::optional<std::int32_t> number = 1;
  ASSERT_TRUE(prepare("CALL SP_ECHO_INT(?, ?)").exec(kCtx, {Value(""), sql::out(&number)}).ok());
  EXPECT_EQ(number, std::nullopt);
  std::optional<std::string> text;
  ASSERT_TRUE(echo.exec(kCtx, {Value(""), sql::out(&text)}).ok());
  EXPECT_EQ(text, "");
}

TEST_F(ParametersTest, BatchRowsOfDifferentKindsTakeTheFirstRowsTypes) {
  exec("CREATE TABLE MIXED(I BIGINT, V VARCHAR(20))");
  sql::Stmt insert = prepare("INSERT INTO MIXED VALUES(?, ?)");
  auto done = insert.execBatch(
      kCtx, {{Value(1), Value("a")}, {Value("2"), Value(3.5)}, {Value(true), Value(4)}});
  ASSERT_TRUE(done.ok()) << done.error().message();
  ASSERT_FALSE(done->failure) << done->failure->message();
  EXPECT_EQ(done->rowCounts, (std::vector<std::int64_t>{1, 1, 1}));
  EXPECT_EQ(done->rowsAffected, 3);
  auto rows = db_->query("SELECT I, V, TYPEOF(I), TYPEOF(V) FROM MIXED ORDER BY I, V");
  ASSERT_TRUE(rows.ok());
  std::vector<std::string> seen;
  while (rows->next()) {
    std::string i, v, ti, tv;
    ASSERT_TRUE(rows->scan(i, v, ti, tv).ok());
    seen.push_back(i + "|" + v + "|" + ti + "|" + tv);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1|4|integer|text", "1|a|integer|text",
                                            "2|3.5|integer|text"}));

  // A query cannot be a batch.
  auto query = prepare("SELECT * FROM MIXED WHERE I = ?").execBatch(kCtx, {{Value(1)}, {Value(2)}});
  ASSERT_FALSE(query.ok());
  EXPECT_TRUE(errors::RUZE_INVALID_SQL_TYPE.matches(query.error()));
}

// One row, and procedure calls when batchNotOnCall is set, go row by row: a failed single row is
// a failed batch row, and each call reports its own count.
TEST_F(ParametersTest, WhichBatchesGoRowByRow) {
  exec("CREATE TABLE ONE(K INT PRIMARY KEY)");
  exec("INSERT INTO ONE VALUES(1)");
  auto single = prepare("INSERT INTO ONE VALUES(?)").execBatch(kCtx, {{Value(1)}});
  ASSERT_TRUE(single.ok()) << single.error().message();
  ASSERT_TRUE(single->failure.has_value());
  EXPECT_TRUE(errors::RUZE_BATCH_ERROR.matches(*single->failure));
  EXPECT_EQ(single->rowCounts, std::vector<std::int64_t>{sql::BatchResult::kRowFailed});

  std::int64_t b = 0;
  std::string c;
  const std::vector<std::vector<Value>> calls(3, {Value(1), sql::inOut(&b), sql::out(&c)});
  auto call = open("batchNotOnCall=true").prepare("CALL SP_ADD(?, ?, ?)");
  ASSERT_TRUE(call.ok());
  auto byRow = call->execBatch(kCtx, calls);
  ASSERT_TRUE(byRow.ok()) << byRow.error().message();
  EXPECT_EQ(byRow->rowCounts, (std::vector<std::int64_t>{1, 1, 1}));
}

TEST_F(ParametersTest, HundredThousandRowsInBatchesOfAThousand) {
  exec("CREATE TABLE BULK(ID BIGINT PRIMARY KEY, NAME VARCHAR(20), AMOUNT DOUBLE)");
  sql::Stmt insert = prepare("INSERT INTO BULK VALUES(?, ?, ?)");
  std::int64_t next = 0;
  for (int batch = 0; batch < 100; ++batch) {
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 1000; ++i, ++next) {
      rows.push_back({Value(next), Value("n" + std::to_string(next)), Value(next * 0.5)});
    }
    auto done = insert.execBatch(kCtx, rows);
    ASSERT_TRUE(done.ok()) << done.error().message();
    ASSERT_FALSE(done->failure);
    ASSERT_EQ(done->rowsAffected, 1000);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM BULK"), 100000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM BULK WHERE NAME = 'n' || ID AND AMOUNT = ID * 0.5"),
            100000);
  EXPECT_EQ(count("SELECT SUM(ID) FROM BULK"), std::int64_t{99999} * 100000 / 2);
}

// Rows 1 and 3 repeat a key that is there already; rows 0, 2 and 4 are good. With `streamed`,
// rows 0 and 2 carry a long CLOB, so that the rows go in four requests: 0, 1 and 2 each alone,
// 3 and 4 together.
struct FailingBatchCase {
  const char* name;
  std::string options;
  bool streamed;
  bool wholeBatchFails;              // the request failed as a unit: nothing of it stays
  std::vector<std::int64_t> counts;  // otherwise, per row
  const ErrorTemplate* failure;
  std::vector<std::int64_t> kept;  // the batch's keys in the table afterwards
};

void PrintTo(const FailingBatchCase& c, std::ostream* out) {
  *out << c.name;
}

class FailingBatchTest : public ParametersTest,
                         public ::testing::WithParamInterface<FailingBatchCase> {};

TEST_P(FailingBatchTest, ReportsTheFailedRowsAndKeepsTheOthers) {
  const FailingBatchCase& c = GetParam();
  sql::DB db = open(c.options);
  const std::string table = std::string("KEYS_") + c.name;
  ASSERT_TRUE(db.exec("CREATE TABLE " + table + "(K INT PRIMARY KEY, C CLOB)").ok());
  ASSERT_TRUE(db.exec("INSERT INTO " + table + " VALUES(100, 'c')").ok());
  auto insert = db.prepare("INSERT INTO " + table + " VALUES(?, ?)");
  ASSERT_TRUE(insert.ok());
  const Value longText(std::string(c.streamed ? 40000 : 1, 'c'));
  const Value shortText("c");
  auto done = insert->execBatch(kCtx, {{Value(1), longText},
                                       {Value(100), shortText},
                                       {Value(3), longText},
                                       {Value(100), shortText},
                                       {Value(5), shortText}});
  if (c.wholeBatchFails) {
    ASSERT_FALSE(done.ok());
    EXPECT_LT(done.error().code(), 0) << done.error().message();
  } else {
    ASSERT_TRUE(done.ok()) << done.error().message();
    EXPECT_EQ(done->rowCounts, c.counts);
    ASSERT_TRUE(done->failure.has_value());
    EXPECT_TRUE(c.failure->matches(*done->failure)) << done->failure->message();
    const std::string& detail = done->failure->detail();
    if (c.failure == &errors::EC_BP_WITH_ERROR) {
      EXPECT_TRUE(detail.starts_with("row[1]:Error ")) << detail;
      EXPECT_NE(detail.find("\nrow[3]:Error "), std::string::npos) << detail;
      EXPECT_TRUE(detail.ends_with("\n")) << detail;
    } else {
      EXPECT_TRUE(detail.starts_with("\nError ")) << detail;
    }
  }
  std::vector<std::int64_t> kept;
  auto rows = db.query("SELECT K FROM " + table + " WHERE K <> 100 ORDER BY K");
  ASSERT_TRUE(rows.ok());
  while (rows->next()) {
    std::int64_t k = 0;
    ASSERT_TRUE(rows->scan(k).ok());
    kept.push_back(k);
  }
  EXPECT_EQ(kept, c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FailingBatchTest,
    ::testing::Values(FailingBatchCase{"ArrayGoingOn",
                                       "continueBatchOnError=true",
                                       false,
                                       false,
                                       {1, -1, 1, -1, 1},
                                       &errors::EC_BP_WITH_ERROR,
                                       {1, 3, 5}},
                      FailingBatchCase{"ArrayGoingOnStreamed",
                                       "continueBatchOnError=true",
                                       true,
                                       false,
                                       {1, -1, 1, -1, 1},
                                       &errors::EC_BP_WITH_ERROR,
                                       {1, 3, 5}},
                      FailingBatchCase{"ByRowGoingOn",
                                       "continueBatchOnError=true&batchType=2",
                                       false,
                                       false,
                                       {1, -1, 1, -1, 1},
                                       &errors::EC_BP_WITH_ERROR,
                                       {1, 3, 5}},
                      FailingBatchCase{"ByRowStopping",
                                       "batchType=2",
                                       false,
                                       false,
                                       {1, -1, 0, 0, 0},
                                       &errors::RUZE_BATCH_ERROR,
                                       {1}},
                      // The request of row 0 is over when row 1 fails: the report says what stayed.
                      FailingBatchCase{"ArrayStoppingStreamed",
                                       "",
                                       true,
                                       false,
                                       {1, -1, 0, 0, 0},
                                       &errors::RUZE_BATCH_ERROR,
                                       {1}},
                      FailingBatchCase{"ArrayStopping", "", false, true, {}, nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that finds the source rows unstable under an array execute is asked once more, with
// the retry flag; the rows then go in once.
TEST(UnstableRowsTest, AnArrayBatchIsRetriedOnce) {
  auto server = testing::VarnliteProcess::start({"--fault-unstable-rows", "on"});
  ASSERT_TRUE(server.running()) << server.failure();
  ASSERT_TRUE(driver::ensureRegistered().ok());
  auto db = sql::open("varn", "varn://SYSDBA:SYSDBA@" + server.host() + ":" +
                                  std::to_string(server.port()) + "?svcConfPath=/nonexistent");
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(db->exec("CREATE TABLE RETRIED(K INT)").ok());
  auto insert = db->prepare("INSERT INTO RETRIED VALUES(?)");
  ASSERT_TRUE(insert.ok());
  auto done = insert->execBatch(kCtx, {{Value(1)}, {Value(2)}, {Value(3)}});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_FALSE(done->failure);
  EXPECT_EQ(done->rowCounts, (std::vector<std::int64_t>{1, 1, 1}));
  std::int64_t n = 0;
  ASSERT_TRUE(db->queryRow("SELECT COUNT(*) FROM RETRIED").scan(n).ok());
  EXPECT_EQ(n, 3);
}

// Every client kind bound to a parameter of every plain server type, and read back as text from
// an output of the same type: what arrives, or the error that refused it. Integers bound to
// date-time types go through the date-time codec's integer conversion, which depends on the
// client's zone: it is fixed at UTC so that the table holds on any machine.
TEST_F(ParametersTest, EveryClientKindAgainstEveryServerType) {
  const char* const serverTypes[] = {
      "TINYINT", "SMALLINT",  "INT",  "BIGINT", "DECIMAL",   "REAL",         "DOUBLE", "CHAR",
      "VARCHAR", "VARBINARY", "DATE", "TIME",   "TIMESTAMP", "TIMESTAMP_TZ", "BIT",    "BOOLEAN"};
  const sql::Time time = sql::Time::fromCivil({2024, 2, 29, 23, 59, 58, 500000000}, 60);
  types::VarnTimestamp timestamp;
  timestamp.dt = types::datetime::toDTFromTime(sql::Time::fromCivil({1999, 12, 31, 1, 2, 3, 0}));
  timestamp.dtype = types::kDatetimeTz;
  timestamp.valid = true;
  struct Kind {
    const char* name;
    Value value;
    std::vector<std::string> expected;  // one per server type, in order
  };
  const std::vector<Kind> kinds = {
      {"bool",
       Value(true),
       {"1", "1", "1", "1", "1.0000", "1", "1", "1", "1", "01", "CONVERSION", "CONVERSION",
        "CONVERSION", "CONVERSION", "1", "1"}},
      {"int8",
       argument(std::int8_t{-5}),
       {"-5", "-5", "-5", "-5", "-5.0000", "-5", "-5", "-5", "-5", "FFFFFFFFFFFFFFFB", "1899-12-26",
        "23:59:55.000", "1899-12-31 15:59:55.000000", "CONVERSION", "1", "1"}},
      {"int16",
       argument(std::int16_t{-300}),
       {"OVERFLOW", "-300", "-300", "-300", "-300.0000", "-300", "-300", "-300", "-300",
        "FFFFFFFFFFFFFED4", "1899-03-06", "23:55:00.000", "1899-12-31 15:55:00.000000",
        "CONVERSION", "1", "1"}},
      {"int32",
       argument(std::int32_t{70000}),
       {"OVERFLOW", "OVERFLOW", "70000", "70000", "70000.0000", "70000", "70000", "70000", "70000",
        "0000000000011170", "2091-08-26", "19:26:40.000", "1900-01-01 11:26:40.000000",
        "CONVERSION", "1", "1"}},
      {"int64",
       Value(std::int64_t{-9000000000}),
       {"OVERFLOW", "OVERFLOW", "OVERFLOW", "-9000000000", "-9000000000.0000", "-8999999488",
        "-9000000000", "-9000000000", "-9000000000", "FFFFFFFDE78EE600", "OVERFLOW", "OVERFLOW",
        "OVERFLOW", "CONVERSION", "1", "1"}},
      {"uint8",
       argument(std::uint8_t{200}),
       {"OVERFLOW", "200", "200", "200", "200.0000", "200", "200", "200", "200", "00000000000000C8",
        "1900-07-19", "00:03:20.000", "1899-12-31 16:03:20.000000", "CONVERSION", "1", "1"}},
      {"uint16",
       argument(std::uint16_t{60000}),
       {"OVERFLOW", "OVERFLOW", "60000", "60000", "60000.0000", "60000", "60000", "60000", "60000",
        "000000000000EA60", "2064-04-09", "16:40:00.000", "1900-01-01 08:40:00.000000",
        "CONVERSION", "1", "1"}},
      {"uint32",
       argument(std::uint32_t{4000000000}),
       {"OVERFLOW", "OVERFLOW", "OVERFLOW", "4000000000", "4000000000.0000", "4000000000",
        "4000000000", "4000000000", "4000000000", "00000000EE6B2800", "OVERFLOW", "OVERFLOW",
        "OVERFLOW", "CONVERSION", "1", "1"}},
      {"uint64",
       Value(std::uint64_t{1} << 63),
       {"OVERFLOW", "OVERFLOW", "OVERFLOW", "OVERFLOW", "9223372036854775808.0000",
        "9223372036854775808", "9223372036854775808", "9223372036854775808", "9223372036854775808",
        "CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION", "1", "1"}},
      {"float32",
       argument(1.5f),
       {"1", "1", "1", "1", "1.5000", "1.5", "1.5", "1.5", "1.5", "CONVERSION", "CONVERSION",
        "CONVERSION", "CONVERSION", "CONVERSION", "1", "1"}},
      {"float64",
       Value(-2.25),
       {"-2", "-2", "-2", "-2", "-2.2500", "-2.25", "-2.25", "-2.25", "-2.25", "CONVERSION",
        "CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION", "1", "1"}},
      {"text",
       Value("12"),
       {"12", "12", "12", "12", "12.0000", "12", "12", "12", "12", "12", "DATETIME_FORMAT",
        "DATETIME_FORMAT", "DATETIME_FORMAT", "DATETIME_FORMAT", "0", "0"}},
      {"bytes",
       Value(sql::Bytes{0x01, 0xAB}),
       {"CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION",
        "CONVERSION", "01AB", "01AB", "01AB", "CONVERSION", "CONVERSION", "CONVERSION",
        "CONVERSION", "CONVERSION", "CONVERSION"}},
      {"time",
       Value(time),
       {"CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION",
        "CONVERSION", "2024-02-29 23:59:58.5 +01:00", "2024-02-29 23:59:58.5 +01:00", "CONVERSION",
        "2024-02-29", "22:59:58.500", "2024-02-29 22:59:58.500000",
        "2024-02-29 22:59:58.500000 +00:00", "CONVERSION", "CONVERSION"}},
      {"decimal",
       argument(*types::VarnDecimal::fromString("-1234.5")),
       {"OVERFLOW", "-1234", "-1234", "-1234", "-1234.5000", "-1234.5", "-1234.5", "-1234.5",
        "-1234.5", "CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION", "1", "1"}},
      {"timestamp",
       argument(timestamp),
       {"CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION", "CONVERSION",
        "CONVERSION", "1999-12-31 01:02:03 +00:00", "1999-12-31 01:02:03 +00:00", "CONVERSION",
        "1999-12-31", "01:02:03.000", "1999-12-31 01:02:03.000000",
        "1999-12-31 01:02:03.000000 +00:00", "CONVERSION", "CONVERSION"}},
      {"null",
       Value(),
       {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
        "NULL", "NULL", "NULL", "NULL", "NULL"}},
  };
  const std::pair<const ErrorTemplate*, const char*> named[] = {
      {&errors::RUZE_DATA_OVERFLOW, "OVERFLOW"},
      {&errors::RUZE_DATA_CONVERTION_ERROR, "CONVERSION"},
      {&errors::RUZE_INVALID_DATETIME_FORMAT, "DATETIME_FORMAT"}};
  // A few cells worked out by hand from the client-value encoding rules, so that the rows above,
  // recorded from a run, are not their own only witness.
  const struct {
    const char* kind;
    const char* type;
    const char* outcome;
  } derived[] = {
      // checkTinyint admits -128..127.
      {"int16", "TINYINT", "OVERFLOW"},
      // checkSmallint admits -32768..32767.
      {"int32", "SMALLINT", "OVERFLOW"},
      // An integer to VARBINARY is its 8 bytes big-endian (70000 = 0x11170), read back as
      // upper-case hex.
      {"int32", "VARBINARY", "0000000000011170"},
      // A bool to VARBINARY is the one byte 1.
      {"bool", "VARBINARY", "01"},
      // REAL is the nearest binary32: 9e9 lies in [2^33, 2^34), where the step is 2^10, and
      // 9e9 / 1024 = 8789062.5 rounds to the even 8789062, times 1024.
      {"int64", "REAL", "-8999999488"},
      // A float to an integer type is truncated toward zero.
      {"float64", "INT", "-2"},
      // A decimal to an integer type: range check on the integer part, then that part.
      {"decimal", "TINYINT", "OVERFLOW"},
      {"decimal", "SMALLINT", "-1234"},
  };
  std::map<std::pair<std::string, std::string>, std::string> outcomes;
  sql::DB utc = open("timeZone=0");
  for (const Kind& kind : kinds) {
    std::vector<std::string> seen;
    for (const char* type : serverTypes) {
      auto echo = utc.prepare(std::string("CALL SP_ECHO_") + type + "(?, ?)");
      ASSERT_TRUE(echo.ok()) << echo.error().message();
      std::optional<std::string> back;
      auto done = echo->exec(kCtx, {kind.value, sql::out(&back)});
      std::string outcome = back.value_or("NULL");
      if (!done.ok()) {
        outcome = "! " + done.error().message();
        for (const auto& [error, name] : named) {
          if (error->matches(done.error())) outcome = name;
        }
      }
      seen.push_back(outcome);
      outcomes[{kind.name, type}] = outcome;
    }
    std::string shown;
    for (const std::string& outcome : seen) shown += "\"" + outcome + "\", ";
    EXPECT_EQ(seen, kind.expected) << kind.name << ": {" << shown << "}";
  }
  for (const auto& cell : derived) {
    EXPECT_EQ((outcomes[{cell.kind, cell.type}]), cell.outcome) << cell.kind << " " << cell.type;
  }
  // A value of a kind the driver does not bind.
  class Opaque final : public sql::DriverValue {
   public:
    std::string typeName() const override { return "Opaque"; }
    std::string text() const override { return "?"; }
  };
  auto echo = utc.prepare("CALL SP_ECHO_INT(?, ?)");
  ASSERT_TRUE(echo.ok());
  std::int32_t back = 0;
  auto refused =
      echo->exec(kCtx, {Value(std::shared_ptr<const sql::DriverValue>(std::make_shared<Opaque>())),
                        sql::out(&back)});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(errors::RUZE_UNSUPPORTED_INPARAM_TYPE.matches(refused.error()))
      << refused.error().message();
}

}  // namespace
}  // namespace varn
