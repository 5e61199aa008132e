// Integrity checks of a frame (header and body): the header check byte, or a CRC-32 trailer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "varn/result.h"

namespace varn::protocol {

inline constexpr std::size_t kCrcTrailerSize = 4;

// XOR of header bytes 0 to 18.
std::uint8_t headerCheckByte(std::span<const std::uint8_t> header);

// The checksum of zlib: IEEE 802.3 polynomial, reflected, initial all ones, final complement.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// Prepares a frame whose header carries its body length for sending. Without CRC the check
// byte is stored and nothing is returned; with CRC the body length is raised by the trailer
// and the trailer bytes to append are returned.
std::optional<std::array<std::uint8_t, kCrcTrailerSize>> setCheckCode(std::span<std::uint8_t> frame,
                                                                      bool crcCheck);

// Verifies a received frame (header plus exactly the body length it declares). With CRC the
// trailer is checked, the body length lowered by it, and the frame length without the trailer
// is returned; without CRC the frame length is returned unchanged. A mismatch, or a frame too
// short for what it declares, fails with RUZE_MSG_CHECK_ERROR.
Result<std::size_t> verifyCheckCode(std::span<std::uint8_t> frame, bool crcCheck);

}  // namespace varn::protocol
