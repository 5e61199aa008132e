/*
 * Reads BLOB and CLOB values through a shared LobCore, which serves content from client memory or,
 * piece by piece, from its channel. Column values enter at lobColumnValue, which builds a core
 * from the locator and hands back either a lob or its whole content. Later reads pass through
 * lobLength, which checks validity and caches the length, and then blobBytes or clobSubString.
 * Positions are 1-based here and 0-based on the channel. A lob scanned from another lob shares its
 * core, so a length learned through one is known to both.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "driver/errors.h"
#include "driver/types/lob_core.h"
#include "driver/types/type_codes.h"
#include "driver/util/strings.h"
#include "varn/lob.h"
#include "varn/scan.h"
#include "varn/sql/driver.h"

namespace varn::types {
namespace {

// The most one channel read asks for. Longer ranges are split by the loops in blobBytes and
// clobSubString: 70000 BLOB bytes take requests of 32000, 32000 and 6000 when each is filled.
constexpr std::int32_t kBlobPieceBytes = 32000;
constexpr std::int32_t kClobPieceChars = 16000;
// Starts and lengths go to the channel as 32-bit integers, so 64-bit values are held against this
// before they are narrowed.
constexpr std::int64_t kMaxWireOffset = std::numeric_limits<std::int32_t>::max();

Error badRange(std::int64_t pos, std::int64_t length) {
  return errors::RUZE_INVALID_LENGTH_OR_OFFSET.raise(
      fmt::format("\tposition {}, length {}", pos, length));
}

// NULL is reported ahead of freed. lobLength runs this before it looks at the cached length, so a
// freed value fails there too.
Status checkReadable(const LobCore& core) {
  if (!core.valid) return errors::RUZE_IS_NULL.raise();
  if (core.freed) return errors::RUZE_LOB_FREED.raise();
  return okStatus();
}

// The whole length as one read's length: a read's length is a 32-bit field.
Result<std::int32_t> wholeLength(LobCore& core) {
  VARN_ASSIGN_OR_RETURN(std::int64_t n, lobLength(core));
  // A length of 2147483647 still passes; one more is refused here, since the cast below could not
  // hold it.
  if (n > kMaxWireOffset) return badRange(1, n);
  return static_cast<std::int32_t>(n);
}

// loadAllData: what fails here fails again, and is reported, at the first read.
void loadAll(LobCore& core) {
  if (core.heldOnClient()) return;
  auto length = wholeLength(core);
  if (!length.ok()) return;
  if (core.locator.lobFlag == kBlobFlag) {
    auto data = blobBytes(core, 1, *length);
    if (!data.ok()) return;
    core.data = std::move(*data);
  } else {
    auto text = clobSubString(core, 1, *length);
    if (!text.ok()) return;
    core.text = std::move(*text);
  }
  // Set only once the content is stored. It makes heldOnClient true, so setting it earlier would
  // send the reads above to the still empty buffers instead of the channel.
  core.fetchAll = true;
}

// The core stays local and has no channel, so only valid tells NULL from an empty value;
// checkReadable turns it into an error.
std::shared_ptr<LobCore> nullCore(std::int8_t lobFlag) {
  auto core = std::make_shared<LobCore>();
  core->valid = false;
  core->locator.lobFlag = lobFlag;
  return core;
}

// An invalid lob becomes a default sql::Value. Others are copied into a shared DriverValue, the
// form that lobIn looks for when the value is scanned.
template <typename Lob>
sql::Value valueOf(const Lob& lob) {
  if (!lob.valid()) return sql::Value();
  return sql::Value(std::shared_ptr<const sql::DriverValue>(std::make_shared<Lob>(lob)));
}

// Gives null both when src holds no driver value and when it holds another kind, such as a
// VarnClob where a VarnBlob is wanted, so scan can go on to its next case.
template <typename Lob>
const Lob* lobIn(const sql::Value& src) {
  const auto* d = src.get<std::shared_ptr<const sql::DriverValue>>();
  return d != nullptr ? dynamic_cast<const Lob*>(d->get()) : nullptr;
}

Result<ParsedLocator> locatorOf(std::span<const std::uint8_t> value, const Column& column,
                                const std::shared_ptr<LobChannel>& channel, std::int8_t lobFlag) {
  // Tested first because the flag handed to parseLocator comes from the channel. It also ensures
  // that a core built from a locator has a channel for later reads.
  if (channel == nullptr) return errors::RUZE_CONNECTION_CLOSED.raise();
  return parseLocator(value, channel->newLobFlag(), lobFlag, column);
}

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a character counts once
// whatever its width: "aéb" is 4 bytes and gives 3.
std::size_t utf8Length(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Each step passes one lead byte and then its continuation bytes, so the result falls on a
// character boundary. For "aéb" and index 2, the offset goes to 1 after "a" and to 3 after the two
// bytes of "é".
std::size_t utf8Offset(std::string_view text, std::size_t index) {
  std::size_t at = 0;
  for (; index > 0 && at < text.size(); --index) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

Result<std::int64_t> lobLength(LobCore& core) {
  VARN_TRY(checkReadable(core));
  // Zero counts as known, so an empty value is not asked for again.
  if (core.length >= 0) return core.length;
  if (core.channel == nullptr) return errors::RUZE_CONNECTION_CLOSED.raise();
  VARN_ASSIGN_OR_RETURN(std::int64_t length, core.channel->length(core.locator));
  // Refused before it is stored, because a negative length in the core means "not known yet".
  if (length < 0) {
    return errors::RUZE_MSG_CHECK_ERROR.raise(fmt::format("\tlarge-object length {}", length));
  }
  core.length = length;
  return length;
}

Result<std::vector<std::uint8_t>> blobBytes(LobCore& core, std::int64_t pos, std::int32_t length) {
  // Freed is tested before the range, and NULL only inside lobLength, so a NULL value read at
  // position 0 reports the bad range.
  if (core.freed) return errors::RUZE_LOB_FREED.raise();
  if (pos < 1 || length < 0) return badRange(pos, length);
  VARN_ASSIGN_OR_RETURN(std::int64_t n, lobLength(core));
  // Bytes from pos to the end. With n = 10, position 8 leaves 3, so a request for 5 returns 3;
  // position 11 leaves 0 and returns an empty result; position 12 gives -1 and is an error.
  // VarnBlob::read relies on the empty result just past the end.
  const std::int64_t remaining = n - pos + 1;
  if (remaining < 0) return badRange(pos, length);
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length, remaining));
  if (core.heldOnClient()) {
    // The recorded length and the buffer are set separately for in-row data, so both ends are
    // clamped to what the buffer really holds.
    const std::size_t from = std::min(static_cast<std::size_t>(pos - 1), core.data.size());
    const std::size_t count = std::min(wanted, core.data.size() - from);
    return std::vector<std::uint8_t>(core.data.begin() + static_cast<std::ptrdiff_t>(from),
                                     core.data.begin() + static_cast<std::ptrdiff_t>(from + count));
  }
  std::vector<std::uint8_t> out;
  out.reserve(wanted);
  while (out.size() < wanted) {
    const std::int64_t start = pos - 1 + static_cast<std::int64_t>(out.size());
    // The start moves on with the bytes received, so a range that begins within 32 bits can cross
    // the limit midway. The call then fails and what was gathered is dropped.
    if (start > kMaxWireOffset) return badRange(pos, length);
    const auto ask =
        static_cast<std::int32_t>(std::min<std::size_t>(wanted - out.size(), kBlobPieceBytes));
    VARN_ASSIGN_OR_RETURN(LobPiece piece,
                          core.channel->read(core.locator, static_cast<std::int32_t>(start), ask));
    // An empty piece makes no progress and would repeat the same request for ever. The result is
    // then shorter than wanted, without an error.
    if (piece.data.empty()) break;
    // A piece longer than asked for is cut: the result never grows past what was wanted.
    const std::size_t take = std::min(piece.data.size(), wanted - out.size());
    out.insert(out.end(), piece.data.begin(),
               piece.data.begin() + static_cast<std::ptrdiff_t>(take));
    // Tested after the append, so the piece that arrives with the flag set is kept.
    if (core.locator.readOver) break;
  }
  return out;
}

Result<std::string> clobSubString(LobCore& core, std::int64_t pos, std::int32_t length) {
  if (core.freed) return errors::RUZE_LOB_FREED.raise();
  if (pos < 1 || length < 0) return badRange(pos, length);
  VARN_ASSIGN_OR_RETURN(std::int64_t n, lobLength(core));
  // A position past the end is clamped, not refused as in blobBytes: with n = 10 and position 20,
  // start is 10, wanted is 0 and the result is an empty string.
  const std::int64_t start = std::min(n, pos - 1);
  const std::int64_t wanted = std::min<std::int64_t>(length, n - start);
  if (core.heldOnClient()) {
    // Characters are turned into byte offsets twice, first to find the start and then to measure
    // the wanted part from there, so the cut never falls inside a character of valid UTF-8.
    const std::size_t from = utf8Offset(core.text, static_cast<std::size_t>(start));
    const std::string_view rest = std::string_view(core.text).substr(from);
    return std::string(rest.substr(0, utf8Offset(rest, static_cast<std::size_t>(wanted))));
  }
  std::string out;
  std::int64_t got = 0;
  while (got < wanted) {
    if (start + got > kMaxWireOffset) return badRange(pos, length);
    const auto ask =
        static_cast<std::int32_t>(std::min<std::int64_t>(wanted - got, kClobPieceChars));
    VARN_ASSIGN_OR_RETURN(
        LobPiece piece,
        core.channel->read(core.locator, static_cast<std::int32_t>(start + got), ask));
    if (piece.data.empty()) break;
    VARN_ASSIGN_OR_RETURN(std::string text, core.channel->decodeText(piece.data));
    // Progress is counted in characters because start and ask are. A negative charLen means the
    // piece brought no count, and the decoded text is counted instead.
    const std::int64_t chars =
        piece.charLen >= 0 ? piece.charLen : static_cast<std::int64_t>(utf8Length(text));
    // A server that sends more characters than asked for (or none) cannot make the loop run on.
    if (chars <= 0) break;
    out += text;
    got += chars;
    if (core.locator.readOver) break;
  }
  return out;
}

Result<VarnBlob> blobFromLocator(std::span<const std::uint8_t> value, const Column& column,
                                 std::shared_ptr<LobChannel> channel, bool fetchAll) {
  VARN_ASSIGN_OR_RETURN(ParsedLocator parsed, locatorOf(value, column, channel, kBlobFlag));
  auto core = std::make_shared<LobCore>();
  core->locator = parsed.locator;
  core->local = false;
  core->channel = std::move(channel);
  // A BLOB's length is in bytes and is taken from the locator, so when it is not negative
  // lobLength answers without a request to the server.
  core->length = parsed.locator.length;
  if (parsed.locator.inRow) {
    core->data.assign(parsed.inRowData.begin(), parsed.inRowData.end());
  } else if (fetchAll) {
    loadAll(*core);
  }
  return VarnBlob(std::move(core));
}

// The locator's length is not taken over as it is for a BLOB. In-row text is decoded and its
// characters counted; otherwise the length stays -1 until lobLength asks the channel.
Result<VarnClob> clobFromLocator(std::span<const std::uint8_t> value, const Column& column,
                                 std::shared_ptr<LobChannel> channel, bool fetchAll) {
  VARN_ASSIGN_OR_RETURN(ParsedLocator parsed, locatorOf(value, column, channel, kClobFlag));
  auto core = std::make_shared<LobCore>();
  core->locator = parsed.locator;
  core->local = false;
  core->channel = std::move(channel);
  if (parsed.locator.inRow) {
    VARN_ASSIGN_OR_RETURN(core->text, core->channel->decodeText(parsed.inRowData));
    core->length = static_cast<std::int64_t>(utf8Length(core->text));
  } else if (fetchAll) {
    loadAll(*core);
  }
  return VarnClob(std::move(core));
}

Result<sql::Value> lobColumnValue(std::span<const std::uint8_t> value, const Column& column,
                                  std::shared_ptr<LobChannel> channel,
                                  const SessionSettings& settings) {
  const bool fetchAll = settings.lobMode == 2;
  if (column.colType == kBlob) {
    if (equalsIgnoreCase(column.typeName, "LONGVARBINARY")) {
      // The eager load may fail silently, but then fetchAll stays false and bytes() reads through
      // the channel again, so the error reaches the caller there.
      VARN_ASSIGN_OR_RETURN(VarnBlob blob, blobFromLocator(value, column, channel, true));
      VARN_ASSIGN_OR_RETURN(sql::Bytes bytes, blob.bytes());
      return sql::Value(std::move(bytes));
    }
    VARN_ASSIGN_OR_RETURN(VarnBlob blob, blobFromLocator(value, column, channel, fetchAll));
    return blob.value();
  }
  // Every column type other than kBlob is handled as a CLOB from here on.
  const bool whole = settings.clobToBytes || equalsIgnoreCase(column.typeName, "LONGVARCHAR");
  VARN_ASSIGN_OR_RETURN(VarnClob clob,
                        clobFromLocator(value, column, std::move(channel), fetchAll || whole));
  if (!whole) return clob.value();
  VARN_ASSIGN_OR_RETURN(std::string text, clob.string());
  // Tested before the plain text return, so a LONGVARCHAR column also gives bytes when clobToBytes
  // is set.
  if (settings.clobToBytes) return sql::Value(sql::Bytes(text.begin(), text.end()));
  return sql::Value(std::move(text));
}

// VarnBlob

VarnBlob::VarnBlob() : core_(nullCore(kBlobFlag)) {}

VarnBlob::VarnBlob(std::vector<std::uint8_t> data) : core_(std::make_shared<LobCore>()) {
  core_->locator.lobFlag = kBlobFlag;
  // Taken before the move below, which leaves data without its content.
  core_->length = static_cast<std::int64_t>(data.size());
  core_->data = std::move(data);
}

VarnBlob::VarnBlob(std::shared_ptr<LobCore> core) : core_(std::move(core)) {}

bool VarnBlob::valid() const {
  return core_->valid;
}

Result<std::int64_t> VarnBlob::length() const {
  return lobLength(*core_);
}

Result<std::vector<std::uint8_t>> VarnBlob::getBytes(std::int64_t pos, std::int32_t length) const {
  return blobBytes(*core_, pos, length);
}

// A value too long for one 32-bit length fails before any content is read; getBytes can still
// fetch ranges of it that start within the wire limit.
Result<std::vector<std::uint8_t>> VarnBlob::bytes() const {
  VARN_ASSIGN_OR_RETURN(std::int32_t n, wholeLength(*core_));
  return blobBytes(*core_, 1, n);
}

// Reads on from offset_, which is 1-based and moves by the bytes delivered. A 5-byte value read
// into a 2-byte span gives 2, 2 and 1 bytes while offset_ goes 1, 3, 5, 6; the next call finds
// nothing left and returns endOfData. A failed read leaves offset_ where it was.
Result<std::size_t> VarnBlob::read(std::span<std::uint8_t> dest) {
  if (!core_->valid) return errors::RUZE_IS_NULL.raise();
  const auto want = static_cast<std::int32_t>(std::min<std::size_t>(dest.size(), kMaxWireOffset));
  VARN_ASSIGN_OR_RETURN(std::vector<std::uint8_t> got, blobBytes(*core_, offset_, want));
  if (got.empty()) return sql::endOfData();
  std::copy(got.begin(), got.end(), dest.begin());
  offset_ += static_cast<std::int64_t>(got.size());
  return got.size();
}

// Reading restarts at the first byte whatever the source. From another VarnBlob only the core is
// taken, not its read position.
Status VarnBlob::scan(const sql::Value& src) {
  offset_ = 1;
  if (src.isNull()) {
    core_ = nullCore(kBlobFlag);
    return okStatus();
  }
  if (const VarnBlob* blob = lobIn<VarnBlob>(src)) {
    core_ = blob->core_;
    return okStatus();
  }
  if (const auto* bytes = src.get<sql::Bytes>()) {
    *this = VarnBlob(*bytes);
    return okStatus();
  }
  return unsupportedScan();
}

sql::Value VarnBlob::value() const {
  return valueOf(*this);
}

// Errors are swallowed here: NULL, a freed value and a failed read all give the same empty string
// as an empty BLOB. load() keeps them apart.
std::string VarnBlob::text() const {
  auto whole = load();
  return whole.ok() ? std::move(*whole) : std::string();
}

Result<std::string> VarnBlob::load() const {
  VARN_ASSIGN_OR_RETURN(std::vector<std::uint8_t> data, bytes());
  return std::string(data.begin(), data.end());
}

Result<sql::Bytes> VarnBlob::loadBytes() const {
  return bytes();
}

// VarnClob

VarnClob::VarnClob() : core_(nullCore(kClobFlag)) {}

VarnClob::VarnClob(std::string text) : core_(std::make_shared<LobCore>()) {
  core_->locator.lobFlag = kClobFlag;
  // Counted in characters, not bytes, and before the text is moved away.
  core_->length = static_cast<std::int64_t>(utf8Length(text));
  core_->text = std::move(text);
}

VarnClob::VarnClob(std::shared_ptr<LobCore> core) : core_(std::move(core)) {}

bool VarnClob::valid() const {
  return core_->valid;
}

Result<std::int64_t> VarnClob::length() const {
  return lobLength(*core_);
}

Result<std::string> VarnClob::getSubString(std::int64_t pos, std::int32_t length) const {
  return clobSubString(*core_, pos, length);
}

Result<std::string> VarnClob::string() const {
  VARN_ASSIGN_OR_RETURN(std::int32_t n, wholeLength(*core_));
  return clobSubString(*core_, 1, n);
}

// The NULL test comes first and replaces the core, so a clob reused across rows does not keep the
// previous row's text.
Status VarnClob::scan(const sql::Value& src) {
  if (src.isNull()) {
    core_ = nullCore(kClobFlag);
    return okStatus();
  }
  if (const VarnClob* clob = lobIn<VarnClob>(src)) {
    core_ = clob->core_;
    return okStatus();
  }
  if (const auto* text = src.get<std::string>()) {
    *this = VarnClob(*text);
    return okStatus();
  }
  return unsupportedScan();
}

sql::Value VarnClob::value() const {
  return valueOf(*this);
}

std::string VarnClob::text() const {
  auto whole = load();
  return whole.ok() ? std::move(*whole) : std::string();
}

Result<std::string> VarnClob::load() const {
  return string();
}

// These are the UTF-8 bytes as held on the client, not text in the session's charset.
Result<sql::Bytes> VarnClob::loadBytes() const {
  VARN_ASSIGN_OR_RETURN(std::string text, string());
  return sql::Bytes(text.begin(), text.end());
}

}  // namespace varn::types
