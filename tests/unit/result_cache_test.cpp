// The result-set pool: least-recently-used eviction within a byte limit, keys that keep databases,
// users and schemas apart, and removal that never takes a newer entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "driver/cache/rs_pool.h"

namespace varn::driver::cache {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kKiB = std::int64_t{1} << 10;

rsPoolKey keyFor(std::string sql, std::string schema = "SYSDBA") {
  return {"GUID-1", "SYSDBA", std::move(schema), std::move(sql), 0};
}

std::shared_ptr<const rsPoolValue> resultOf(std::int64_t bytes) {
  auto value = std::make_shared<rsPoolValue>();
  value->execInfo.rsSizeof = bytes;
  return value;
}

class ResultCacheTest : public ::testing::Test {
 protected:
  void put(const rsPoolKey& key, std::int64_t bytes, std::int64_t limit = kMiB) {
    pool_.put(key, resultOf(bytes), limit, now_);
  }
  bool holds(const rsPoolKey& key) { return pool_.get(key).has_value(); }

  rsPool pool_;
  rsPool::Clock::time_point now_ = rsPool::Clock::now();
};

TEST_F(ResultCacheTest, TheLeastRecentlyUsedGoesFirst) {
  const rsPoolKey a = keyFor("select a"), b = keyFor("select b"), c = keyFor("select c");
  put(a, 600 * kKiB);
  put(b, 600 * kKiB);
  EXPECT_FALSE(holds(a));
  EXPECT_TRUE(holds(b));
  EXPECT_EQ(pool_.size(), 1u);

  // A hit makes an entry the most recently used: the next store evicts the other one.
  pool_.clear();
  put(a, 300 * kKiB);
  put(b, 300 * kKiB);
  ASSERT_TRUE(holds(a));
  put(c, 300 * kKiB);
  put(keyFor("select d"), 300 * kKiB);
  EXPECT_TRUE(holds(a));
  EXPECT_FALSE(holds(b));
}

TEST_F(ResultCacheTest, AResultLargerThanTheLimitIsNotStored) {
  put(keyFor("select big"), 2 * kMiB);
  EXPECT_EQ(pool_.size(), 0u);
  EXPECT_EQ(pool_.totalDataLen(), 0);

  put(keyFor("select small"), 10 * kKiB);
  put(keyFor("select big"), 2 * kMiB);
  EXPECT_EQ(pool_.size(), 0u);
  EXPECT_EQ(pool_.totalDataLen(), 0);
}

TEST_F(ResultCacheTest, StoringAKeyAgainReplacesItsEntry) {
  const rsPoolKey key = keyFor("select x");
  put(key, 100 * kKiB);
  put(key, 200 * kKiB);
  EXPECT_EQ(pool_.size(), 1u);
  EXPECT_EQ(pool_.totalDataLen(), 200 * kKiB + static_cast<std::int64_t>(key.sql.size()));
}

TEST_F(ResultCacheTest, EmptyResultsStillCountAgainstTheLimit) {
  for (int i = 0; i < 1000; ++i) put(keyFor("select " + std::to_string(i)), 0, /*limit=*/1000);
  EXPECT_LE(pool_.totalDataLen(), 1000);
  EXPECT_LT(pool_.size(), 1000u);
}

TEST_F(ResultCacheTest, EveryFieldOfTheKeyKeepsEntriesApart) {
  const rsPoolKey base = keyFor("select x");
  put(base, 10);
  rsPoolKey otherSchema = base, otherUser = base, otherDatabase = base, otherCount = base;
  otherSchema.currentSchema = "OTHER";
  otherUser.user = "GUEST";
  otherDatabase.dbGuid = "GUID-2";
  otherCount.paramCount = 1;
  for (const rsPoolKey& key : {otherSchema, otherUser, otherDatabase, otherCount}) {
    EXPECT_FALSE(holds(key));
  }
  EXPECT_TRUE(holds(base));
}

TEST_F(ResultCacheTest, RemoveAndCheckTouchOnlyTheEntryTheCallerSaw) {
  const rsPoolKey key = keyFor("select x");
  put(key, 10);
  const std::shared_ptr<const rsPoolValue> seen = pool_.get(key)->value;
  put(key, 20);  // another connection stored a newer result meanwhile
  const auto later = now_ + std::chrono::seconds(5);
  pool_.markChecked(key, seen.get(), later);
  EXPECT_EQ(pool_.get(key)->m_lastChkTime, now_);
  pool_.remove(key, seen.get());
  ASSERT_TRUE(holds(key));

  const std::shared_ptr<const rsPoolValue> current = pool_.get(key)->value;
  pool_.markChecked(key, current.get(), later);
  EXPECT_EQ(pool_.get(key)->m_lastChkTime, later);
  pool_.remove(key, current.get());
  EXPECT_FALSE(holds(key));
  EXPECT_EQ(pool_.totalDataLen(), 0);
}

}  // namespace
}  // namespace varn::driver::cache
