/*
 * Writes and opens the byte image of a composite value, in which a signature of the type stands
 * before the layout. Opening checks the magic, then the stated length against the bytes present,
 * then the signature, and copies the layout out last; the start lookup does the length step alone.
 */
#include "driver/types/composite/object_image.h"

#include <algorithm>

#include "driver/errors.h"

namespace varn::types {
namespace {

Error invalidImage(const char* what) {
  return errors::RUZE_INVALID_OBJ_BLOB.raise(std::string("\t") + what);
}

}  // namespace

Result<std::vector<std::uint8_t>> makeObjectImage(const TypeDescriptor& type,
                                                  std::span<const std::uint8_t> layout) {
  VARN_ASSIGN_OR_RETURN(std::vector<std::uint8_t> check, type.checkDescriptor());
  std::vector<std::uint8_t> image;
  image.reserve(kObjectImageHead + check.size() + layout.size());
  protocol::appendLittleEndian<std::uint32_t>(image, kObjectImageMagic);
  // A 20-byte check descriptor makes the layout start at 8 + 20 = 28.
  protocol::appendLittleEndian<std::uint32_t>(image, static_cast<std::uint32_t>(check.size()));
  image.insert(image.end(), check.begin(), check.end());
  image.insert(image.end(), layout.begin(), layout.end());
  return image;
}

Result<std::size_t> objectImageLayoutStart(std::span<const std::uint8_t> image) {
  // Must come first: it keeps the read at offset 4 inside the image and the subtraction below from
  // wrapping.
  if (image.size() < kObjectImageHead) return invalidImage("image shorter than its head");
  const auto length = protocol::loadLittleEndian<std::uint32_t>(image.data() + 4);
  // An image of 30 bytes leaves 22 for the descriptor; 22 is accepted, with an empty layout, and
  // 23 is refused.
  if (length > image.size() - kObjectImageHead) {
    return invalidImage("check descriptor runs past the image");
  }
  return kObjectImageHead + length;
}

Result<std::vector<std::uint8_t>> objectImageLayout(std::span<const std::uint8_t> image,
                                                    const TypeDescriptor& type) {
  VARN_ASSIGN_OR_RETURN(std::vector<std::uint8_t> check, type.checkDescriptor());
  if (image.size() < 4 ||
      protocol::loadLittleEndian<std::uint32_t>(image.data()) != kObjectImageMagic) {
    return invalidImage("not an object image");
  }
  VARN_ASSIGN_OR_RETURN(std::size_t start, objectImageLayoutStart(image));
  const auto stated = image.subspan(kObjectImageHead, start - kObjectImageHead);
  // The form of equal that takes both ends also fails on differing lengths, so a mere prefix does
  // not match.
  if (!std::equal(stated.begin(), stated.end(), check.begin(), check.end())) {
    return invalidImage("the image is of another type");
  }
  return std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(start), image.end());
}

}  // namespace varn::types
