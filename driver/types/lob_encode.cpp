/*
 * Turns lobs and readers bound as parameters into an EncodedValue, which carries either in-row
 * bytes or a source to stream from. Each entry point branches on the column type: BLOB and CLOB
 * columns choose by size, other accepted types are read whole into the row, and the rest give a
 * conversion error.
 */
#include "driver/types/lob_encode.h"

#include <fmt/format.h>

#include "driver/errors.h"
#include "driver/types/lob_core.h"
#include "driver/types/off_row.h"
#include "driver/types/type_codes.h"

namespace varn::types {
namespace {

// Inclusive: 2048 goes in the row, 2049 is streamed. The unit is bytes for a VarnBlob or a reader,
// but characters for a VarnClob.
constexpr std::int64_t kInlineLimit = 2048;
// A reader's first chunk: gathered before deciding whether it fits in the row.
constexpr std::size_t kReaderChunk = 16000;

Error conversion(std::string_view what, const Column& column) {
  return errors::RUZE_DATA_CONVERTION_ERROR.raise(
      fmt::format("\t{} to type {}", what, column.colType));
}

EncodedValue inRow(Bytes bytes) {
  return EncodedValue{std::move(bytes), false, nullptr};
}

EncodedValue streamed(std::shared_ptr<OffRowSource> source) {
  return EncodedValue{Bytes{}, true, std::move(source)};
}

Result<EncodedValue> sessionText(std::string_view text, EncodeSession session) {
  VARN_ASSIGN_OR_RETURN(std::string_view encoded,
                        session.codec.encode(text, session.settings.charset));
  return inRow(Bytes(encoded.begin(), encoded.end()));
}

// The source is started here, so a failure to start is returned now and no EncodedValue is made.
Result<EncodedValue> streamedLob(const std::shared_ptr<LobCore>& core, std::string charset) {
  auto source = std::make_shared<LobSource>(core, std::move(charset));
  VARN_TRY(source->start());
  return streamed(std::move(source));
}

// Each pass raises the target size by one chunk above what is already gathered, until the source
// reports its end.
Result<Bytes> readAll(protocol::ByteSource& reader) {
  ReaderSource source(reader, kReaderChunk);
  Bytes all;
  while (!source.readOver()) VARN_TRY(source.fill(all, all.size() + kReaderChunk));
  return all;
}

}  // namespace

Result<EncodedValue> fromBlob(const VarnBlob& blob, const Column& column, EncodeSession session) {
  const std::int32_t code = column.colType;
  if (isCompositeType(code, column.scale)) return EncodedValue{};
  if (code == kBlob || code == kClob) {
    VARN_ASSIGN_OR_RETURN(std::int64_t length, blob.length());
    // Decided from the length alone, so a large value is not fetched whole first.
    if (length > kInlineLimit) return streamedLob(blob.core(), session.settings.charset);
  } else if (!isBinaryType(code)) {
    return conversion("VarnBlob", column);
  }
  VARN_ASSIGN_OR_RETURN(Bytes bytes, blob.bytes());
  return inRow(std::move(bytes));
}

Result<EncodedValue> fromClob(const VarnClob& clob, const Column& column, EncodeSession session) {
  const std::int32_t code = column.colType;
  if (code == kClob) {
    VARN_ASSIGN_OR_RETURN(std::int64_t length, clob.length());
    // Only CLOB columns stream; other character types take the whole text in the row at any
    // length.
    if (length > kInlineLimit) return streamedLob(clob.core(), session.settings.charset);
  } else if (!isCharacterType(code)) {
    return conversion("VarnClob", column);
  }
  VARN_ASSIGN_OR_RETURN(std::string text, clob.string());
  return sessionText(text, session);
}

Result<EncodedValue> fromReader(protocol::ByteSource& reader, const Column& column,
                                EncodeSession session) {
  const std::int32_t code = column.colType;
  if (code == kBlob || code == kClob) {
    auto source = std::make_shared<ReaderSource>(reader, kReaderChunk);
    VARN_TRY(source->start());
    // The first chunk stops short of its size only where the reader ended.
    if (source->ended() && source->pending().size() <= static_cast<std::size_t>(kInlineLimit)) {
      return inRow(std::move(source->pending()));
    }
    // The source that read the first chunk is the one handed on, so its pending bytes are not
    // lost. A 3000-byte reader ends within that chunk but is still streamed.
    return streamed(std::move(source));
  }
  if (isCharacterType(code)) {
    VARN_ASSIGN_OR_RETURN(Bytes all, readAll(reader));
    return sessionText(std::string_view(reinterpret_cast<const char*>(all.data()), all.size()),
                       session);
  }
  // For binary columns the reader's content is taken as hex text, whereas BLOB columns above keep
  // its bytes as they are.
  if (isBinaryType(code)) {
    VARN_ASSIGN_OR_RETURN(Bytes all, readAll(reader));
    return inRow(
        hexToBytes(std::string_view(reinterpret_cast<const char*>(all.data()), all.size())));
  }
  return conversion("reader", column);
}

}  // namespace varn::types
