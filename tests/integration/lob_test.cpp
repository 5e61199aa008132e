// Large objects end to end against varnlite: BLOB and CLOB columns read back as locators (in row
// when small, in pieces when not), whole through ordinary scanning and piecewise through
// VarnBlob and VarnClob, and what a value does once its session has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "tests/integration/varnlite_suite.h"
#include "varn/lob.h"
#include "varn/sql/args.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using sql::Bytes;
using sql::Value;

class LobTest : public testing::VarnliteSuite {
 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(driver::ensureRegistered().ok());
    db_ = open();
  }

  static sql::DB open(const std::string& options = {}) {
    auto db = sql::open("varn", dsn(options));
    EXPECT_TRUE(db.ok()) << db.error().message();
    return std::move(db).value();
  }

  void exec(const std::string& text, const std::vector<Value>& args = {}) {
    auto result = db_->exec(text, args);
    ASSERT_TRUE(result.ok()) << text << ": " << result.error().message();
  }

  // A fresh table LOBS(ID INT, B BLOB, C CLOB).
  void makeTable() {
    exec("DROP TABLE IF EXISTS LOBS");
    exec("CREATE TABLE LOBS(ID INT, B BLOB, C CLOB)");
  }

  std::optional<sql::DB> db_;
};

Bytes patternBytes(std::size_t n, std::uint32_t seed = 7) {
  Bytes out(n);
  std::mt19937 gen(seed);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// Mixed one-, two-, three- and four-byte characters, so that piece edges fall inside them.
std::string multiByteText(std::size_t chars) {
  static const char* const kAlphabet[] = {"a", "é", "中", "😀", "Z", "ß", "語"};
  std::string out;
  for (std::size_t i = 0; i < chars; ++i) out += kAlphabet[(i * 5 + i / 3) % 7];
  return out;
}

const types::VarnBlob* blobIn(const Value& v) {
  const auto* d = v.get<std::shared_ptr<const sql::DriverValue>>();
  return d ? dynamic_cast<const types::VarnBlob*>(d->get()) : nullptr;
}

const types::VarnClob* clobIn(const Value& v) {
  const auto* d = v.get<std::shared_ptr<const sql::DriverValue>>();
  return d ? dynamic_cast<const types::VarnClob*>(d->get()) : nullptr;
}

TEST_F(LobTest, LobRoundTripAroundEveryThreshold) {
  // In row up to 2048 bytes, off row after; inline arguments up to 2048, streamed after; the
  // short length form ends at 65,280; pieces are 16,000 bytes out and 32,000 bytes in.
  makeTable();
  const std::vector<std::size_t> sizes = {0,     1,     2048,  2049,  8187,  8188, 16000,
                                          16001, 32000, 32001, 65280, 65281, 70000};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const Bytes data = patternBytes(sizes[i], static_cast<std::uint32_t>(i));
    const std::string text = multiByteText(sizes[i]);
    exec("INSERT INTO LOBS VALUES(?, ?, ?)",
         {Value(static_cast<std::int64_t>(i)), Value(data), Value(text)});
  }
  auto rows = db_->query("SELECT ID, B, C FROM LOBS ORDER BY ID");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  std::size_t seen = 0;
  while (rows->next()) {
    std::int64_t id = -1;
    Bytes data;
    std::string text;
    Status scanned = rows->scan(id, data, text);
    ASSERT_TRUE(scanned.ok()) << id << ": " << scanned.error().message();
    const auto size = sizes.at(static_cast<std::size_t>(id));
    EXPECT_EQ(data, patternBytes(size, static_cast<std::uint32_t>(id))) << size;
    EXPECT_EQ(text, multiByteText(size)) << size;
    ++seen;
  }
  EXPECT_FALSE(rows->err()) << rows->err()->message();
  EXPECT_EQ(seen, sizes.size());
}

TEST_F(LobTest, LobPiecewiseReadsThroughTheValueTypes) {
  makeTable();
  const Bytes data = patternBytes(70000);
  const std::string text = multiByteText(40000);
  exec("INSERT INTO LOBS VALUES(1, ?, ?)", {Value(data), Value(text)});
  auto rows = db_->query("SELECT B, C FROM LOBS");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  ASSERT_TRUE(rows->next());
  Value b, c;
  ASSERT_TRUE(rows->scan(b, c).ok());
  types::VarnBlob blob;
  types::VarnClob clob;
  ASSERT_TRUE(blob.scan(b).ok());
  ASSERT_TRUE(clob.scan(c).ok());

  EXPECT_EQ(*blob.length(), 70000);
  EXPECT_EQ(*clob.length(), 40000);  // characters, not bytes
  auto middle = blob.getBytes(31999, 5);
  ASSERT_TRUE(middle.ok()) << middle.error().message();
  EXPECT_EQ(*middle, Bytes(data.begin() + 31998, data.begin() + 32003));
  // Past the end: empty at n + 1, an error at n + 2; text past the end is empty.
  EXPECT_TRUE(blob.getBytes(70001, 10)->empty());
  EXPECT_TRUE(errors::RUZE_INVALID_LENGTH_OR_OFFSET.matches(blob.getBytes(70002, 10).error()));
  EXPECT_TRUE(errors::RUZE_INVALID_LENGTH_OR_OFFSET.matches(blob.getBytes(0, 1).error()));
  EXPECT_EQ(*clob.getSubString(40005, 10), "");
  auto sub = clob.getSubString(15999, 3);
  ASSERT_TRUE(sub.ok()) << sub.error().message();
  EXPECT_EQ(*sub, multiByteText(16001).substr(multiByteText(15998).size()));

  // Sequential reads in odd sizes put the value together again and end with end of data.
  Bytes assembled;
  std::vector<std::uint8_t> chunk(12345);
  for (;;) {
    auto n = blob.read(chunk);
    if (!n.ok()) {
      EXPECT_TRUE(sql::isEndOfData(n.error())) << n.error().message();
      break;
    }
    assembled.insert(assembled.end(), chunk.begin(), chunk.begin() + *n);
  }
  EXPECT_EQ(assembled, data);
  EXPECT_EQ(*clob.string(), text);
}

TEST_F(LobTest, LobNullAndLobModeTwo) {
  makeTable();
  exec("INSERT INTO LOBS VALUES(1, NULL, NULL)");
  std::optional<Bytes> data = Bytes{1};
  std::optional<std::string> text = "x";
  ASSERT_TRUE(db_->queryRow("SELECT B, C FROM LOBS").scan(data, text).ok());
  EXPECT_FALSE(data);
  EXPECT_FALSE(text);

  // With LobMode 2 a value is read whole as the row is read, so it outlives its session.
  exec("UPDATE LOBS SET B = ?", {Value(patternBytes(5000))});
  Value b;
  {
    sql::DB whole = open("LobMode=2");
    ASSERT_TRUE(whole.queryRow("SELECT B FROM LOBS").scan(b).ok());
    ASSERT_TRUE(whole.close().ok());
  }
  ASSERT_NE(blobIn(b), nullptr);
  auto bytes = blobIn(b)->bytes();
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  EXPECT_EQ(*bytes, patternBytes(5000));
}

TEST_F(LobTest, LobReadAfterItsSessionClosed) {
  makeTable();
  exec("INSERT INTO LOBS VALUES(1, ?, ?)",
       {Value(patternBytes(100000)), Value(std::string(9000, 'q'))});
  Value b, c;
  {
    sql::DB other = open();
    ASSERT_TRUE(other.queryRow("SELECT B, C FROM LOBS").scan(b, c).ok());
    ASSERT_TRUE(other.close().ok());
  }
  ASSERT_NE(blobIn(b), nullptr);
  ASSERT_NE(clobIn(c), nullptr);
  auto bytes = blobIn(b)->bytes();
  ASSERT_FALSE(bytes.ok());
  EXPECT_TRUE(errors::RUZE_CONNECTION_CLOSED.matches(bytes.error())) << bytes.error().message();
  auto text = clobIn(c)->string();
  ASSERT_FALSE(text.ok());
  EXPECT_TRUE(errors::RUZE_CONNECTION_CLOSED.matches(text.error())) << text.error().message();
  // Scanning one into a string reports the same error rather than an empty text.
  std::string into;
  EXPECT_FALSE(sql::convertAssign(c, &into).ok());
}

TEST_F(LobTest, LobBatchSplitsAroundStreamedRows) {
  // Rows 0-1 go as one request, row 2 (streamed from a reader) alone, rows 3-4 as one again.
  makeTable();
  auto insert = db_->prepare("INSERT INTO LOBS VALUES(?, ?, NULL)");
  ASSERT_TRUE(insert.ok()) << insert.error().message();
  class Source final : public protocol::ByteSource {
   public:
    protocol::StreamRead read(std::span<std::uint8_t> into) override {
      const std::size_t n = std::min<std::size_t>({into.size(), 10, 40000 - sent_});
      std::fill_n(into.begin(), n, std::uint8_t{'r'});
      sent_ += n;
      return {n, sent_ == 40000, okStatus()};
    }

   private:
    std::size_t sent_ = 0;
  };
  std::vector<std::vector<Value>> rows;
  for (int i = 0; i < 5; ++i) rows.push_back({Value(i), Value(patternBytes(10, i))});
  // The first row decides the parameter's type for all: a BLOB.
  rows[0][1] = types::VarnBlob(patternBytes(10, 0)).value();
  rows[2][1] = types::reader(std::make_shared<Source>());
  auto batch = insert->execBatch(Context::background(), rows);
  ASSERT_TRUE(batch.ok()) << batch.error().message();
  EXPECT_EQ(batch->rowCounts, (std::vector<std::int64_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(batch->rowsAffected, 5);
  Bytes streamed;
  ASSERT_TRUE(db_->queryRow("SELECT B FROM LOBS WHERE ID = 2").scan(streamed).ok());
  EXPECT_EQ(streamed, Bytes(40000, 'r'));
  Bytes small;
  ASSERT_TRUE(db_->queryRow("SELECT B FROM LOBS WHERE ID = 4").scan(small).ok());
  EXPECT_EQ(small, patternBytes(10, 4));
}

TEST_F(LobTest, LobBoundBackOnItsOwnSessionAndAsOutputParameters) {
  makeTable();
  const Bytes data = patternBytes(50000);
  exec("INSERT INTO LOBS VALUES(1, ?, ?)", {Value(data), Value(multiByteText(30000))});
  // One connection: the value read goes back as its control block.
  db_->setMaxOpenConns(1);
  Value b;
  ASSERT_TRUE(db_->queryRow("SELECT B FROM LOBS WHERE ID = 1").scan(b).ok());
  exec("INSERT INTO LOBS VALUES(2, ?, NULL)", {b});
  Bytes copied;
  ASSERT_TRUE(db_->queryRow("SELECT B FROM LOBS WHERE ID = 2").scan(copied).ok());
  EXPECT_EQ(copied, data);

  // Outputs of LOB types: whole into bytes and text, as values for piecewise reading.
  Bytes outBytes;
  auto blobCall = db_->exec("CALL SP_ECHO_BLOB(?, ?)", {Value(data), sql::out(&outBytes)});
  ASSERT_TRUE(blobCall.ok()) << blobCall.error().message();
  EXPECT_EQ(outBytes, data);
  std::string outText;
  Value outClob;
  auto clobCall =
      db_->exec("CALL SP_ECHO_CLOB(?, ?)", {Value(multiByteText(30000)), sql::out(&outText)});
  ASSERT_TRUE(clobCall.ok()) << clobCall.error().message();
  EXPECT_EQ(outText, multiByteText(30000));
  auto small = db_->exec("CALL SP_ECHO_CLOB(?, ?)", {Value("short"), sql::out(&outClob)});
  ASSERT_TRUE(small.ok()) << small.error().message();
  ASSERT_NE(clobIn(outClob), nullptr);
  EXPECT_EQ(*clobIn(outClob)->string(), "short");
}

TEST_F(LobTest, LobLargeValuesRoundTripAsOrdinaryArguments) {
  // 24 MiB of bytes and 8 MiB of multi-byte text, inserted as plain arguments and read back by
  // plain scanning.
  makeTable();
  const Bytes data = patternBytes(24u << 20);
  const std::string text = multiByteText(3'700'000);  // about 8.4 MB of UTF-8
  exec("INSERT INTO LOBS VALUES(1, ?, ?)", {Value(data), Value(text)});
  Bytes gotData;
  std::string gotText;
  ASSERT_TRUE(db_->queryRow("SELECT B, C FROM LOBS").scan(gotData, gotText).ok());
  EXPECT_TRUE(gotData == data);
  EXPECT_TRUE(gotText == text);
}

}  // namespace
}  // namespace varn
