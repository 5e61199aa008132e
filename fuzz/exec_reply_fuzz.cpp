// Feeds arbitrary bytes to the statement reply readers: prepare, execute and fetch replies with
// their descriptors and row pages in both layouts, then decodes every value of a page with the
// columns it came with. The first byte chooses the reader and its context; the rest is the reply
// frame, header first (zero-filled when the input is shorter than a header).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/header.h"
#include "driver/protocol/statement_replies.h"
#include "driver/types/value_decode.h"

namespace {

using namespace varn;
using namespace varn::protocol;

void decodeValues(const execRetInfo& info, CharsetCodec& codec) {
  if (!info.columns) return;
  types::SessionSettings settings;
  settings.charset = kUtf8;
  settings.serverEncoding = kUtf8;
  for (std::size_t r = 0; r < info.rsDatas.size(); ++r) {
    for (std::size_t i = 0; i < info.columns->size() && i + 1 < info.rsDatas.slots(); ++i) {
      types::Column column = (*info.columns)[i];
      column.isBdta = info.rsBdta;
      (void)types::getColumnData(column, info.rsDatas.at(r, i + 1), {settings, codec});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t setup = data[0];
  std::vector<std::uint8_t> frame(data + 1, data + size);
  if (frame.size() < kHeaderSize) frame.resize(kHeaderSize, 0);
  ByteBuffer buffer(frame.size());
  buffer.appendBytes(frame);

  CharsetCodec codec;
  ReplyContext context;
  context.charset = kUtf8;
  context.messageCharset = (setup & 0x10) != 0 ? kGb18030 : kUtf8;
  context.codec = &codec;
  context.msgVersion = (setup & 0x20) != 0 ? 2 : 8;
  context.readBaseColName = (setup & 0x40) != 0;
  context.askedForIds = (setup & 0x80) != 0;
  context.currentColumnCount = (setup >> 2) & 0x3;
  const std::int8_t ioTypes[] = {kIoInput, kIoOutput, kIoInOut};
  context.boundIoTypes = std::span(ioTypes).first((setup >> 2) & 0x3);

  switch (setup & 0x3) {
    case 0:
      (void)decodePrepareReply(buffer, context);
      break;
    case 1:
    case 2: {
      auto info = decodeExecuteReply(buffer, context);
      if (info.ok()) decodeValues(*info, codec);
      break;
    }
    default:
      (void)decodeFetchReply(buffer, (setup >> 2) & 0x7, (setup & 0x40) != 0);
      break;
  }
  return 0;
}
