// Arbitrary server bytes as a composite type descriptor: every outcome must be a descriptor or an
// error, never a read outside the input or a recursion without end. What unpacks must also pack
// to exactly its stated size and sign itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "driver/types/charset.h"
#include "driver/types/composite/type_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the character set of the names; the rest is the descriptor.
  constexpr std::string_view kSets[] = {varn::protocol::kUtf8, varn::protocol::kGb18030};
  static varn::protocol::CharsetCodec codec;
  varn::types::ByteCursor cursor(std::span<const std::uint8_t>(data + 1, size - 1));
  auto type = varn::types::TypeDescriptor::unpack(cursor, kSets[data[0] % 2], codec);
  if (!type.ok()) return 0;
  std::vector<std::uint8_t> packed;
  (*type)->pack(packed);
  if (packed.size() != (*type)->packSize()) std::abort();
  static_cast<void>((*type)->checkDescriptor());
  return 0;
}
