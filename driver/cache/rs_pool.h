// The result-set cache of the process: whole results of direct queries, shared by every connection
// that has it switched on, evicted least recently used first within a limit in bytes. It knows
// nothing of sessions: the statement layer (driver/statement/kept_results.h) fills it, asks it,
// and decides when an entry is still fresh.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/protocol/exec_ret_info.h"
#include "driver/types/column.h"

namespace varn::driver::cache {

// Compared field by field. The user is part of it: two users of one database may not be allowed
// to read the same tables.
struct rsPoolKey {
  std::string dbGuid;
  std::string user;
  std::string currentSchema;
  std::string sql;
  std::int32_t paramCount = 0;

  friend bool operator==(const rsPoolKey&, const rsPoolKey&) = default;
};

struct rsPoolKeyHash {
  std::size_t operator()(const rsPoolKey& key) const;
};

// One kept result: every row, the columns they were described with, and the version stamps of
// the tables they were read from.
struct rsPoolValue {
  protocol::execRetInfo execInfo;
  std::vector<types::Column> columns;
  std::vector<std::int32_t> m_TbIds;
  std::vector<std::int64_t> m_TbTss;
};

class rsPool {
 public:
  using Clock = std::chrono::steady_clock;

  // What get answers: the value, and when it was stored or last found fresh.
  struct Hit {
    std::shared_ptr<const rsPoolValue> value;
    Clock::time_point m_lastChkTime;
  };

  // The pool every connection of the process shares.
  static rsPool& instance();

  // What an entry counts against the limit: the bytes of its rows as received, and its text, so
  // that many empty results cannot grow the pool without bound.
  static std::int64_t sizeOf(const rsPoolKey& key, const rsPoolValue& value);

  // Stores `value` under `key` (replacing what the key held), evicting the least recently used
  // entries while the total would pass `limitBytes`. A value that cannot fit even in an empty
  // pool is not stored, after the eviction has emptied it.
  void put(rsPoolKey key, std::shared_ptr<const rsPoolValue> value, std::int64_t limitBytes,
           Clock::time_point now);
  // The entry of `key`, which becomes the most recently used; nullopt when there is none.
  std::optional<Hit> get(const rsPoolKey& key);
  // Records that the entry still holding `value` was found fresh at `now`.
  void markChecked(const rsPoolKey& key, const rsPoolValue* value, Clock::time_point now);
  // Drops the entry of `key` when it still holds `value` (another caller may have replaced it).
  void remove(const rsPoolKey& key, const rsPoolValue* value);

  std::int64_t totalDataLen() const;
  std::size_t size() const;
  void clear();

 private:
  struct Entry {
    std::shared_ptr<const rsPoolValue> value;
    std::int64_t size = 0;
    Clock::time_point lastCheck;
    std::list<rsPoolKey>::iterator inList;
  };

  void erase(std::unordered_map<rsPoolKey, Entry, rsPoolKeyHash>::iterator it);

  mutable std::mutex mu_;
  std::unordered_map<rsPoolKey, Entry, rsPoolKeyHash> rsMap_;
  // Most recently stored or found first.
  std::list<rsPoolKey> rsList_;
  std::int64_t totalDataLen_ = 0;
};

}  // namespace varn::driver::cache
