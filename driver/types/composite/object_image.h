// The object image: a composite value kept in a BLOB, its type's check descriptor in front.
//   magic (4: FF E4 A7 04), descriptor length n (4), check descriptor (n), the value's layout
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/types/composite/type_descriptor.h"
#include "varn/result.h"

namespace varn::types {

inline constexpr std::uint32_t kObjectImageMagic = 78111999;
inline constexpr std::size_t kObjectImageHead = 8;

// Magic, length and descriptor before `layout`.
Result<std::vector<std::uint8_t>> makeObjectImage(const TypeDescriptor& type,
                                                  std::span<const std::uint8_t> layout);

// The layout inside `image`, when the image is of `type`: the magic and the check descriptor
// (length and every byte) must match, else RUZE_INVALID_OBJ_BLOB; so does an image too short for
// what its head states.
Result<std::vector<std::uint8_t>> objectImageLayout(std::span<const std::uint8_t> image,
                                                    const TypeDescriptor& type);

// Where the layout starts in an image, without comparing the descriptor: RUZE_INVALID_OBJ_BLOB
// when the image is too short for its head.
Result<std::size_t> objectImageLayoutStart(std::span<const std::uint8_t> image);

}  // namespace varn::types
