/*
 * Answers repeated direct queries from a pool of earlier results and decides when a pooled result
 * may still be used. keepResult stores a result that is complete in its first page; keptRows looks
 * it up under the same key, asks the server for table versions when needsCheck says so, and builds
 * a statement and rows over the stored reply. The shared state is the pool and lastDataChange,
 * which noteDataChange sets and needsCheck compares with the entry's last check. A version query
 * that fails counts as a change, so doubt costs an execution rather than a stale answer.
 */
#include "driver/statement/kept_results.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "driver/cache/rs_pool.h"
#include "driver/config/connector_config.h"
#include "driver/protocol/access.h"
#include "driver/session/connection_record.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"
#include "driver/types/type_codes.h"
#include "driver/types/value_decode.h"

namespace varn::driver {
namespace {

using cache::rsPool;
using Clock = rsPool::Clock;

constexpr std::int64_t kMebibyte = std::int64_t{1} << 20;

// When a statement of this process last changed data, as nanoseconds of Clock.
std::atomic<Clock::rep> lastDataChange{Clock::time_point::min().time_since_epoch().count()};

// The current schema belongs to the key because the same text can name other tables under another
// schema.
cache::rsPoolKey keyOf(const VarnConnection& connection, const std::string& sql) {
  return {connection.login.guid, connection.config->user, connection.schema, sql, 0};
}

bool readThroughSession(const types::Column& column) {
  return column.colType == types::kBlob || column.colType == types::kClob ||
         column.colType == types::kCursor;
}

// The server's asking form: one column per table, its current version stamp (NULL for a table it
// no longer knows). The ids come from the server as integers, so the text holds digits only.
std::string versionQuery(const std::vector<std::int32_t>& tableIds) {
  std::string sql = "select ";
  for (std::size_t i = 0; i < tableIds.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += "SF_GET_TABLE_VERSION(" + std::to_string(tableIds[i]) + ")";
  }
  return sql;
}

std::optional<std::int64_t> asInteger(const types::DecodedValue& value) {
  return std::visit(
      [](const auto& v) -> std::optional<std::int64_t> {
        using T = std::decay_t<decltype(v)>;
        // is_integral also accepts bool, so bool is excluded by hand. Whatever is not an integer
        // gives nullopt, which compares unequal to a stored version and so reads as a change.
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
          return static_cast<std::int64_t>(v);
        } else {
          return std::nullopt;
        }
      },
      value);
}

// Whether the server still has the tables of `value` at the versions it was read at. Any failure
// to tell counts as a change.
bool tablesUnchanged(VarnConnection& connection, const cache::rsPoolValue& value) {
  // Without table ids there is nothing to ask, and versionQuery would build a select with no
  // columns.
  if (value.m_TbIds.empty()) return true;
  if (value.m_TbIds.size() != value.m_TbTss.size()) return false;
  auto statement = VarnStatement::create(connection, versionQuery(value.m_TbIds));
  if (!statement.ok()) return false;
  (*statement)->setInnerExec(true);
  if (!(*statement)->executeDirect().ok()) return false;
  const protocol::execRetInfo& info = (*statement)->execInfo();
  const std::vector<types::Column>& columns = (*statement)->columns();
  if (info.rsDatas.size() != 1 || columns.size() != value.m_TbIds.size()) return false;
  const types::SessionSettings settings = sessionSettings(connection);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Values in a row are addressed from 1, so columns[0] goes with value 1.
    auto decoded = types::getColumnData(columns[i], info.rsDatas.at(0, i + 1),
                                        {settings, connection.access->codec});
    if (!decoded.ok() || asInteger(*decoded) != value.m_TbTss[i]) return false;
  }
  return true;
}

bool needsCheck(const VarnConnection& connection, Clock::time_point lastCheck,
                Clock::time_point now) {
  const std::chrono::seconds trusted(connection.config->rsRefreshFreq);
  // With rsRefreshFreq 10, an entry checked 9 seconds ago gets past this test and one checked 10
  // seconds ago is checked again.
  if (now - lastCheck >= trusted) return true;
  // Equality counts as changed, since a change in the same clock tick may have followed the check.
  // Until a change is noted, the stored value is the clock's minimum.
  return lastCheck.time_since_epoch().count() <= lastDataChange.load(std::memory_order_acquire);
}

}  // namespace

bool resultCacheOn(const VarnConnection& connection) {
  return connection.config->enRsCache;
}

std::unique_ptr<VarnRows> keptRows(VarnConnection& connection, const std::string& sql) {
  const cache::rsPoolKey key = keyOf(connection, sql);
  rsPool& pool = rsPool::instance();
  std::optional<rsPool::Hit> hit = pool.get(key);
  if (!hit) return nullptr;
  const Clock::time_point now = Clock::now();
  if (needsCheck(connection, hit->m_lastChkTime, now)) {
    if (!tablesUnchanged(connection, *hit->value)) {
      pool.remove(key, hit->value.get());
      return nullptr;
    }
    // `now` was read before the version query, so a change noted while that query ran is not older
    // than the new check time and forces another check.
    pool.markChecked(key, hit->value.get(), now);
  }
  std::unique_ptr<VarnStatement> statement =
      VarnStatement::overKeptResult(connection, sql, hit->value->execInfo, hit->value->columns);
  // Taken before the pointer is moved: the order in which arguments are evaluated is unspecified,
  // so dereferencing `statement` inside the call could meet an emptied pointer.
  VarnStatement& ref = *statement;
  return VarnStatement::rowsOver(ref, std::move(statement));
}

void keepResult(const VarnStatement& statement, const std::string& sql) {
  const protocol::execRetInfo& info = statement.execInfo();
  if (info.rsCacheOffset <= 0 || !info.hasResultSet) return;
  // A first page of 100 rows with an updateCount of 250 is only part of the result and is not
  // kept.
  if (static_cast<std::int64_t>(info.rsDatas.size()) != info.updateCount) return;
  const std::vector<types::Column>& columns = statement.columns();
  if (std::any_of(columns.begin(), columns.end(), readThroughSession)) return;
  const VarnConnection& connection = statement.connection();

  auto value = std::make_shared<cache::rsPoolValue>();
  value->execInfo = info;
  value->execInfo.columns.reset();
  value->columns = columns;
  value->m_TbIds = info.tbIds;
  value->m_TbTss = info.tbTss;
  rsPool::instance().put(keyOf(connection, sql), std::move(value),
                         static_cast<std::int64_t>(connection.config->rsCacheSize) * kMebibyte,
                         Clock::now());
}

void noteDataChange() {
  lastDataChange.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
}

}  // namespace varn::driver
