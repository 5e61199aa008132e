/*
 * Holds a session's large values and moves them between rows, parameters and the wire in pieces. A
 * large cell becomes a locator: a small value travels inside it, a bigger one stays in the
 * LobRegistry under an id that the client sends back to ask for its length, its pieces, or its use
 * as a parameter. In the other direction, put-data pieces gather in StreamedParameters by
 * statement and parameter until they are taken. Both live in the session's LobStore and count
 * their bytes: the registry makes room by dropping its oldest values, while the streamed values
 * refuse what would not fit.
 */
#include "server/protocol/lob_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "driver/protocol/header.h"
#include "driver/protocol/statement_replies.h"
#include "driver/types/lob_core.h"
#include "driver/types/lob_locator.h"
#include "driver/types/type_codes.h"
#include "server/engine/server_errors.h"
#include "server/protocol/transaction_mode.h"
#include "server/protocol/wire_values.h"

namespace varn::server {
namespace {

using protocol::ByteBuffer;

// varnlite's login reply always agrees on locators with owner fields.
constexpr bool kNewLobFlag = true;
// The most one piece request is answered with, whatever it asks for.
constexpr std::int32_t kMaxPieceBytes = 64000;
// Counts characters, so a text piece may hold more bytes than a binary one: 64000 characters of
// three bytes each make 192000.
constexpr std::int32_t kMaxPieceChars = 64000;
// Put-data pieces carry at most this much.
constexpr std::int32_t kMaxPutPiece = 16000;
// Offset of the parameter index in a put-data request.
constexpr std::size_t kPutDataParameter = 20;

// Counts bytes for both kinds, never characters. The registry adds and subtracts this figure, so a
// value must not change while it is held there.
std::size_t sizeOf(const LobValue& value) {
  return value.clob ? value.text.size() : value.bytes.size();
}

Error malformed(std::string_view what) {
  return serverError(kErrProtocol, fmt::format("malformed {} request", what));
}

// The fields of a locator varnlite sends and reads back: its id is all it needs.
types::LobLocator serverLocator(std::int64_t id, std::uint32_t length) {
  types::LobLocator locator;
  locator.inRow = false;
  locator.blobId = id;
  // For a text this is its size in UTF-8 bytes; the number of characters comes from the length
  // command.
  locator.length = length;
  locator.groupId = 0;
  locator.fileId = 0;
  locator.pageNo = 0;
  locator.rowId = id;
  return locator;
}

// The data goes out with the locator, so nothing is kept in the registry and the client needs no
// further request.
Bytes inRowLocator(std::span<const std::uint8_t> data) {
  types::LobLocator locator;
  return types::encodeLocator(locator, kNewLobFlag, data);
}

LobStore& storeOf(ProtocolSession& session) {
  return session.extension<LobStore>();
}

struct PieceRequest {
  std::int64_t blobId = 0;
  std::int32_t curPageNo = 0;
  std::int32_t totalOffset = 0;
  std::int32_t start = 0;
  std::int32_t length = 0;
};

Result<PieceRequest> readPieceRequest(ByteBuffer& body) {
  PieceRequest request;
  // The number of bytes read follows from the variable's type: a 16-bit variable takes two, a
  // 32-bit one four. Changing a type in PieceRequest or among the skip variables therefore changes
  // the layout that is read.
  auto field = [&](auto& into) -> Status {
    using T = std::remove_reference_t<decltype(into)>;
    auto read = body.readInt<T>();
    if (!read.ok()) return malformed("large-object read");
    into = *read;
    return okStatus();
  };
  std::int8_t flag = 0;
  std::int16_t skip16 = 0;
  std::int32_t skip32 = 0;
  VARN_TRY(field(flag));
  VARN_TRY(field(skip32));  // tabId
  VARN_TRY(field(skip16));  // colId
  VARN_TRY(field(request.blobId));
  VARN_TRY(field(skip16));  // groupId
  VARN_TRY(field(skip16));  // fileId
  VARN_TRY(field(skip32));  // pageNo
  VARN_TRY(field(skip16));  // curFileId
  VARN_TRY(field(request.curPageNo));
  VARN_TRY(field(request.totalOffset));
  VARN_TRY(field(request.start));
  VARN_TRY(field(request.length));
  // Later code casts both to an unsigned size, where -1 would become a huge number. The cursor
  // fields are not checked here; readTextPiece does that before it uses them.
  if (request.start < 0 || request.length < 0) return malformed("large-object read");
  return request;
}

// One piece: readOver, length, the cursor, the data and, for text, its character count.
void appendPiece(Reply& reply, bool readOver, std::span<const std::uint8_t> data,
                 std::int32_t curPageNo, std::int32_t totalOffset,
                 std::optional<std::int32_t> chars) {
  reply.frame.appendInt<std::uint8_t>(readOver ? 1 : 0);
  reply.frame.appendInt<std::uint32_t>(static_cast<std::uint32_t>(data.size()));
  // An empty piece ends after the flag and the zero length, with neither cursor nor character
  // count.
  if (data.empty()) return;
  reply.frame.appendInt<std::int16_t>(0);
  reply.frame.appendInt<std::int32_t>(curPageNo);
  reply.frame.appendInt<std::int32_t>(totalOffset);
  reply.frame.appendBytes(data);
  if (chars) reply.frame.appendInt<std::int32_t>(*chars);
}

Status handleLobLength(ProtocolSession& session, Request& request, Reply& reply) {
  auto flag = request.body.readInt<std::int8_t>();
  auto id = request.body.readInt<std::int64_t>();
  if (!flag.ok() || !id.ok()) return malformed("large-object length");
  VARN_ASSIGN_OR_RETURN(std::shared_ptr<const LobValue> value, storeOf(session).registry.find(*id));
  // Characters for a text, bytes for the rest, in the units that piece requests use for start and
  // length.
  const std::size_t length = value->clob ? value->chars : value->bytes.size();
  reply.frame.appendInt<std::int64_t>(static_cast<std::int64_t>(length));
  return okStatus();
}

// Text pieces count in characters. The cursor the client sends back says which character the
// last piece ended at (curPageNo) and at which byte (totalOffset), so that reading a long text
// piece by piece does not count it from the start each time.
Status readTextPiece(ProtocolSession& session, const LobValue& value, const PieceRequest& request,
                     Reply& reply) {
  const std::string_view text = value.text;
  const auto start = static_cast<std::size_t>(request.start);
  std::size_t from = 0;
  // The cursor is used only if it stands at the wanted character and inside the text. For "éab", a
  // request for one character from 0 returns cursor 1 and byte 2, as é takes two bytes; a next
  // request with start 1 then begins at byte 2. Any other start is counted from the beginning.
  if (request.curPageNo == request.start && request.totalOffset >= 0 &&
      static_cast<std::size_t>(request.totalOffset) <= text.size()) {
    from = static_cast<std::size_t>(request.totalOffset);
  } else {
    from = types::utf8Offset(text, start);
  }
  const auto wanted = static_cast<std::size_t>(std::min(request.length, kMaxPieceChars));
  const std::size_t to = from + types::utf8Offset(text.substr(from), wanted);
  const std::string_view piece = text.substr(from, to - from);
  // Counted from the piece itself, since fewer characters than asked for may be left; start plus
  // this count is where the next piece begins.
  const auto chars = static_cast<std::int32_t>(types::utf8Length(piece));
  VARN_ASSIGN_OR_RETURN(std::string_view encoded, session.codec.encode(piece, session.charset));
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(encoded.data()),
                                           encoded.size());
  // A byte position beyond 2147483647 does not fit the cursor field. It is sent as -1, which fails
  // the test above when it comes back, so the next piece is found by counting.
  const std::int32_t reachedByte =
      to <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
          ? static_cast<std::int32_t>(to)
          : -1;
  appendPiece(reply, to == text.size(), data, request.start + chars, reachedByte, chars);
  return okStatus();
}

Status handleLobRead(ProtocolSession& session, Request& request, Reply& reply) {
  VARN_ASSIGN_OR_RETURN(PieceRequest piece, readPieceRequest(request.body));
  // Shared ownership keeps the value alive while its piece is written, whatever happens to the
  // registry's own entry.
  VARN_ASSIGN_OR_RETURN(std::shared_ptr<const LobValue> value,
                        storeOf(session).registry.find(piece.blobId));
  if (value->clob) return readTextPiece(session, *value, piece, reply);
  const Bytes& bytes = value->bytes;
  // A start past the end is pulled back to it and yields an empty, final piece. Of 100000 bytes, a
  // request for 64000 from 64000 gets the last 36000 and is marked as read over.
  const std::size_t from = std::min(static_cast<std::size_t>(piece.start), bytes.size());
  const std::size_t count = std::min(
      static_cast<std::size_t>(std::min(piece.length, kMaxPieceBytes)), bytes.size() - from);
  const std::size_t to = from + count;
  appendPiece(reply, to == bytes.size(), std::span(bytes).subspan(from, count),
              static_cast<std::int32_t>(to), static_cast<std::int32_t>(to), std::nullopt);
  return okStatus();
}

// A fresh start for the statement's streamed values; the parameters stay as the client binds
// them, so the reply describes none.
// Answered in the prepare reply's form, which tells the client whether its transaction is open.
Status handlePreExecute(ProtocolSession& session, Request& request, Reply& reply) {
  // Without this, pieces left from an earlier round would stay in front of the new ones, as append
  // only ever adds to the end.
  storeOf(session).streamed.clear(static_cast<std::int32_t>(request.header.statementHandle));
  return putTransactionStatus(session, reply, protocol::preparereply::kTrxStatus);
}

Status handlePutData(ProtocolSession& session, Request& request, Reply&) {
  VARN_ASSIGN_OR_RETURN(std::uint16_t parameter, request.field<std::uint16_t>(kPutDataParameter));
  auto length = request.body.readInt<std::int32_t>();
  if (!length.ok() || *length < 0 || *length > kMaxPutPiece) return malformed("put-data");
  // One more integer follows the length under this flag; its value is unused, but it must be read
  // to reach the data.
  if (kNewLobFlag && !request.body.readInt<std::int32_t>().ok()) return malformed("put-data");
  auto data = request.body.readSpan(static_cast<std::size_t>(*length));
  if (!data.ok()) return malformed("put-data");
  return storeOf(session).streamed.append(static_cast<std::int32_t>(request.header.statementHandle),
                                          parameter, *data);
}

}  // namespace

bool isLobColumn(const ColumnType& type) {
  // A BLOB with the object scale is not treated as a large object, so rowToLocators leaves its
  // cell as it is.
  return type.code == types::kClob ||
         (type.code == types::kBlob && type.scale != types::kObjectBlobScale);
}

std::int64_t LobRegistry::add(std::shared_ptr<const LobValue> value) {
  const std::size_t size = sizeOf(*value);
  // Drops values from the oldest on until both the count and the bytes fit. A value larger than
  // kMaxLobBytes on its own empties the registry and is then kept alone.
  while (!order_.empty() && (values_.size() >= kMaxLobs || bytes_ + size > kMaxLobBytes)) {
    // The lookup is not checked because order_ and values_ hold the same ids; whatever removes
    // from one must remove from the other.
    auto oldest = values_.find(order_.front());
    bytes_ -= sizeOf(*oldest->second);
    values_.erase(oldest);
    order_.pop_front();
  }
  // Ids only count upward, so the id of a dropped value finds nothing instead of a newer value.
  const std::int64_t id = nextId_++;
  values_.emplace(id, std::move(value));
  order_.push_back(id);
  // Uses the size taken at the top, as value has been moved from by now.
  bytes_ += size;
  return id;
}

Result<std::shared_ptr<const LobValue>> LobRegistry::find(std::int64_t id) const {
  auto it = values_.find(id);
  if (it == values_.end()) {
    return serverError(kErrNoObject, fmt::format("large object {} is not available", id));
  }
  return it->second;
}

Status StreamedParameters::append(std::int32_t statement, std::uint16_t parameter,
                                  std::span<const std::uint8_t> piece) {
  // Checked before anything is stored, so a refused piece changes nothing. The limit covers all
  // statements and parameters of the session together.
  if (bytes_ + piece.size() > kMaxStreamedBytes) {
    return serverError(kErrValueTooLong, "streamed parameter values exceed what a session holds");
  }
  // The first piece creates the entry, even if it is empty; take can thus tell an empty value from
  // one that was never streamed.
  Bytes& value = pieces_[{statement, parameter}];
  value.insert(value.end(), piece.begin(), piece.end());
  bytes_ += piece.size();
  return okStatus();
}

// Hands the value over and forgets it: a second call for the same parameter returns nothing.
std::optional<Bytes> StreamedParameters::take(std::int32_t statement, std::uint16_t parameter) {
  auto it = pieces_.find({statement, parameter});
  if (it == pieces_.end()) return std::nullopt;
  Bytes value = std::move(it->second);
  pieces_.erase(it);
  bytes_ -= value.size();
  return value;
}

void StreamedParameters::clear(std::int32_t statement) {
  // The keys are ordered by statement, then parameter, so one statement's entries lie together.
  // With (3,1), (4,0), (4,2) and (5,0), clearing 4 starts at (4,0), removes two and stops at
  // (5,0).
  auto it = pieces_.lower_bound({statement, 0});
  while (it != pieces_.end() && it->first.first == statement) {
    bytes_ -= it->second.size();
    it = pieces_.erase(it);
  }
}

Result<Bytes> cellToLocator(ProtocolSession& session, Cell cell, std::int32_t code) {
  auto value = std::make_shared<LobValue>();
  if (code == types::kClob) {
    value->clob = true;
    value->text = std::holds_alternative<std::string>(cell) ? std::move(std::get<std::string>(cell))
                                                            : cellText(cell);
    VARN_ASSIGN_OR_RETURN(std::string_view encoded,
                          session.codec.encode(value->text, session.charset));
    // The limit applies to the encoded size, since those are the bytes sent. A longer text is kept
    // as UTF-8 and encoded again piece by piece.
    if (encoded.size() <= kInRowLimit) {
      return inRowLocator(
          std::span(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size()));
    }
    value->chars = types::utf8Length(value->text);
  } else {
    value->bytes =
        std::holds_alternative<Bytes>(cell) ? std::move(std::get<Bytes>(cell)) : cellBytes(cell);
    if (value->bytes.size() <= kInRowLimit) return inRowLocator(value->bytes);
  }
  // Taken before the value is moved into the registry below; a size beyond 32 bits is sent as the
  // largest one that fits instead of wrapping.
  const auto length = static_cast<std::uint32_t>(
      std::min<std::size_t>(sizeOf(*value), std::numeric_limits<std::uint32_t>::max()));
  const std::int64_t id = storeOf(session).registry.add(std::move(value));
  return types::encodeLocator(serverLocator(id, length), kNewLobFlag);
}

Status rowToLocators(ProtocolSession& session, std::span<const ColumnInfo> columns,
                     std::vector<Cell>& row) {
  for (std::size_t c = 0; c < columns.size() && c < row.size(); ++c) {
    if (!isLobColumn(columns[c].type) || isNull(row[c])) continue;
    VARN_ASSIGN_OR_RETURN(Bytes locator,
                          cellToLocator(session, std::move(row[c]), columns[c].type.code));
    // The cell now holds the locator's bytes while its column type is unchanged, so a row must
    // pass through here only once: a second pass would wrap the locator as if it were the value.
    row[c] = std::move(locator);
  }
  return okStatus();
}

// Turns a locator the client sends as a parameter back into its value. Only the id matters, and
// the cell gets a copy, so the registry's value can be used again.
Result<Cell> cellOfControlBlock(ProtocolSession& session, std::span<const std::uint8_t> block) {
  auto locator = types::parseCtlData(block, kNewLobFlag);
  if (!locator.ok()) return malformed("large-object control block");
  VARN_ASSIGN_OR_RETURN(std::shared_ptr<const LobValue> value,
                        storeOf(session).registry.find(locator->blobId));
  if (value->clob) return Cell(value->text);
  return Cell(value->bytes);
}

void registerLobCommands(CommandTable& table) {
  namespace command = protocol::command;
  table.registerCommand(command::kLobLength, handleLobLength);
  table.registerCommand(command::kLobRead, handleLobRead);
  table.registerCommand(command::kPreExecute, handlePreExecute);
  table.registerCommand(command::kPutData, handlePutData);
}

}  // namespace varn::server
