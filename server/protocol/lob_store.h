// What a varnlite session keeps of large objects: the values its results sent as locators, which
// the client reads back in pieces, and the pieces a client streams for a statement's parameters
// before executing it. Both are bounded, so that no client grows the server without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "server/engine/cell.h"
#include "server/engine/database.h"
#include "server/protocol/session.h"
#include "varn/result.h"

namespace varn::server {

// Values of at most this many bytes (CLOB: in the session encoding) travel inside the row.
inline constexpr std::size_t kInRowLimit = 2048;

struct LobValue {
  bool clob = false;
  Bytes bytes;       // BLOB content
  std::string text;  // CLOB content, UTF-8
  std::size_t chars = 0;
};

// The large objects of one session, by id. The oldest are let go when more than kMaxLobs or
// kMaxLobBytes are held; reading one of those fails.
class LobRegistry {
 public:
  static constexpr std::size_t kMaxLobs = 4096;
  static constexpr std::size_t kMaxLobBytes = std::size_t{1} << 30;

  std::int64_t add(std::shared_ptr<const LobValue> value);
  Result<std::shared_ptr<const LobValue>> find(std::int64_t id) const;

 private:
  std::int64_t nextId_ = 1;
  std::map<std::int64_t, std::shared_ptr<const LobValue>> values_;
  std::deque<std::int64_t> order_;
  std::size_t bytes_ = 0;
};

// Pieces streamed for (statement, parameter), waiting for the statement's execution.
class StreamedParameters {
 public:
  // Across all statements of a session.
  static constexpr std::size_t kMaxStreamedBytes = std::size_t{1} << 30;

  Status append(std::int32_t statement, std::uint16_t parameter, std::span<const std::uint8_t>);
  // The whole value, taken out; nullopt when nothing was streamed for it.
  std::optional<Bytes> take(std::int32_t statement, std::uint16_t parameter);
  void clear(std::int32_t statement);

 private:
  std::map<std::pair<std::int32_t, std::uint16_t>, Bytes> pieces_;
  std::size_t bytes_ = 0;
};

struct LobStore {
  LobRegistry registry;
  StreamedParameters streamed;
};

// A BLOB or CLOB, other than a composite object kept in a BLOB.
bool isLobColumn(const ColumnType& type);

// Replaces every BLOB and CLOB cell of `row` by its locator: small values in row, larger ones
// moved into the session's registry.
Status rowToLocators(ProtocolSession& session, std::span<const ColumnInfo> columns,
                     std::vector<Cell>& row);
Result<Bytes> cellToLocator(ProtocolSession& session, Cell cell, std::int32_t code);

// The value a control block names, as a cell.
Result<Cell> cellOfControlBlock(ProtocolSession& session, std::span<const std::uint8_t> block);

// Commands 29 (length), 32 (read a piece), 90 (pre-execute) and 14 (put data).
void registerLobCommands(CommandTable& table);

}  // namespace varn::server
