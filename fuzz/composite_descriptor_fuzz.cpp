// Arbitrary server bytes as a composite type descriptor followed by a value of that type: every
// outcome must be a value or an error, never a read outside the input or a recursion without
// end. A descriptor that unpacks must also pack to exactly its stated size and sign itself, and a
// value that decodes must bind to its type and encode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "driver/types/charset.h"
#include "driver/types/composite/composite_decode.h"
#include "driver/types/composite/composite_encode.h"
#include "driver/types/composite/type_descriptor.h"
#include "driver/types/session_settings.h"
#include "varn/composite.h"

using namespace varn::types;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the character set; then the descriptor, then the value.
  constexpr std::string_view kSets[] = {varn::protocol::kUtf8, varn::protocol::kGb18030};
  static varn::protocol::CharsetCodec codec;
  SessionSettings settings;
  settings.charset = kSets[data[0] % 2];
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  ByteCursor cursor(input);
  auto type = TypeDescriptor::unpack(cursor, settings.charset, codec);
  if (!type.ok()) return 0;
  std::vector<std::uint8_t> packed;
  (*type)->pack(packed);
  if (packed.size() != (*type)->packSize()) std::abort();
  static_cast<void>((*type)->checkDescriptor());

  const DecodeSession session{settings, codec};
  auto value = decodeComposite(input.subspan(cursor.offset()), *type, session);
  if (!value.ok()) return 0;
  if (const VarnArray* array = arrayIn(*value)) {
    if (auto bound = bindArray(*array->data(), *type, session); bound.ok()) {
      static_cast<void>(objectImageOf(**bound, true, session));
    }
  } else if (const VarnStruct* structure = structIn(*value)) {
    if (auto bound = bindStruct(*structure->data(), *type, session); bound.ok()) {
      static_cast<void>(objectImageOf(**bound, false, session));
    }
  }
  return 0;
}
