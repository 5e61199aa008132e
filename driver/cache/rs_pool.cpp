/*
 * Finds entries through a hash map and ranks them by a list of keys, all under one mutex. A store
 * or a hit puts the key at the front, and eviction takes from the back until the new size fits.
 * Map, list and byte total must change together, so single entries leave only through the private
 * erase. Hits share ownership of the value, which therefore outlives its eviction.
 */
#include "driver/cache/rs_pool.h"

#include <functional>
#include <utility>

namespace varn::driver::cache {
namespace {

// Room for about as many entries as a pool usually holds, so that the first ones never rehash.
constexpr std::size_t kInitialBuckets = 100;

// The shifts make the order of fields count, so swapping user and schema normally changes the
// hash.
void combine(std::size_t& seed, std::size_t hash) {
  seed ^= hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t rsPoolKeyHash::operator()(const rsPoolKey& key) const {
  std::hash<std::string> text;
  std::size_t seed = text(key.sql);
  combine(seed, text(key.dbGuid));
  combine(seed, text(key.user));
  combine(seed, text(key.currentSchema));
  combine(seed, std::hash<std::int32_t>{}(key.paramCount));
  return seed;
}

rsPool& rsPool::instance() {
  // Never deleted, so code running during static destruction can still use the pool.
  static rsPool* pool = [] {
    auto* made = new rsPool;
    made->rsMap_.reserve(kInitialBuckets);
    return made;
  }();
  return *pool;
}

std::int64_t rsPool::sizeOf(const rsPoolKey& key, const rsPoolValue& value) {
  return value.execInfo.rsSizeof + static_cast<std::int64_t>(key.sql.size());
}

void rsPool::put(rsPoolKey key, std::shared_ptr<const rsPoolValue> value, std::int64_t limitBytes,
                 Clock::time_point now) {
  const std::int64_t size = sizeOf(key, *value);
  std::lock_guard lock(mu_);
  // The old entry goes first, so its bytes do not count against its replacement.
  if (auto it = rsMap_.find(key); it != rsMap_.end()) erase(it);
  while (totalDataLen_ + size > limitBytes) {
    if (rsList_.empty()) return;
    erase(rsMap_.find(rsList_.back()));
  }
  rsList_.push_front(key);
  rsMap_.emplace(std::move(key), Entry{std::move(value), size, now, rsList_.begin()});
  totalDataLen_ += size;
}

std::optional<rsPool::Hit> rsPool::get(const rsPoolKey& key) {
  std::lock_guard lock(mu_);
  auto it = rsMap_.find(key);
  if (it == rsMap_.end()) return std::nullopt;
  // Splicing relinks the node without invalidating the iterator kept in the entry.
  rsList_.splice(rsList_.begin(), rsList_, it->second.inList);
  return Hit{it->second.value, it->second.lastCheck};
}

void rsPool::markChecked(const rsPoolKey& key, const rsPoolValue* value, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = rsMap_.find(key);
  if (it != rsMap_.end() && it->second.value.get() == value) it->second.lastCheck = now;
}

void rsPool::remove(const rsPoolKey& key, const rsPoolValue* value) {
  std::lock_guard lock(mu_);
  auto it = rsMap_.find(key);
  if (it != rsMap_.end() && it->second.value.get() == value) erase(it);
}

std::int64_t rsPool::totalDataLen() const {
  std::lock_guard lock(mu_);
  return totalDataLen_;
}

std::size_t rsPool::size() const {
  std::lock_guard lock(mu_);
  return rsMap_.size();
}

void rsPool::clear() {
  std::lock_guard lock(mu_);
  rsMap_.clear();
  rsList_.clear();
  totalDataLen_ = 0;
}

// The caller must hold the mutex. The map entry goes last because the other two steps read it.
void rsPool::erase(std::unordered_map<rsPoolKey, Entry, rsPoolKeyHash>::iterator it) {
  totalDataLen_ -= it->second.size;
  rsList_.erase(it->second.inList);
  rsMap_.erase(it);
}

}  // namespace varn::driver::cache
