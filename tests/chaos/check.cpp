#include "check.h"

#include <sqlite3.h>

#include <map>
#include <unordered_map>

namespace varn::chaos {
namespace {

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
    }
  }
  ~ReadOnlyFile() { sqlite3_close_v2(db_); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Calls `row` with each row's integer columns; false (and `error()`) on failure.
  template <typename F>
  bool each(const char* sql, int columns, F row) {
    if (!error_.empty()) return false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
      return false;
    }
    std::vector<std::int64_t> values(static_cast<std::size_t>(columns));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      for (int i = 0; i < columns; ++i) values[i] = sqlite3_column_int64(stmt, i);
      row(values);
    }
    if (rc != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return error_.empty();
  }
  const std::string& error() const { return error_; }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

}  // namespace

Verdict checkDatabase(const std::string& file, const std::vector<WriteRecord>& writes) {
  Verdict v;
  ReadOnlyFile db(file);
  std::unordered_map<std::int64_t, std::int64_t> found;
  std::map<std::int64_t, std::int64_t> expected;  // account -> balance the transfers found give
  for (int id = 1; id <= kAccounts; ++id) expected[id] = kOpeningBalance;
  const bool events =
      db.each("SELECT TAG, KIND = 'T', SRC, DST, AMOUNT FROM CHAOS_EVENTS", 5, [&](const auto& r) {
        ++found[r[0]];
        if (r[1] != 0) {
          expected[r[2]] -= r[4];
          expected[r[3]] += r[4];
        }
      });
  std::map<std::int64_t, std::int64_t> balances;
  const bool accounts = events && db.each("SELECT ID, BALANCE FROM CHAOS_ACCOUNTS", 2,
                                          [&](const auto& r) { balances[r[0]] = r[1]; });
  if (!accounts) {
    v.failure = db.error();
    return v;
  }
  for (const auto& [id, balance] : expected) {
    auto at = balances.find(id);
    if (at == balances.end() || at->second != balance) ++v.tornAccounts;
  }
  for (const WriteRecord& w : writes) {
    auto at = found.find(w.tag);
    const std::int64_t n = at == found.end() ? 0 : at->second;
    if (at != found.end()) found.erase(at);
    if (n > 1) ++v.doubled;
    switch (w.outcome) {
      case Outcome::Acknowledged:
        ++v.acknowledged;
        if (n == 0) ++v.lost;
        break;
      case Outcome::Failed:
        ++v.failed;
        if (n > 0) ++v.failedPresent;
        break;
      case Outcome::Unknown:
        ++v.unknown;
        if (n > 0) ++v.unknownPresent;
        break;
    }
  }
  v.strangers = static_cast<std::int64_t>(found.size());
  return v;
}

}  // namespace varn::chaos
