// Diffie-Hellman key agreement over the fixed group of settings.h: key pairs, the public key in its
// wire form and the session key both sides derive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "driver/security/secret.h"
#include "varn/result.h"

namespace varn::security {

// Size of a public key on the wire: big-endian, zero bytes in front when the value is shorter.
inline constexpr std::size_t kPublicKeySize = 64;

// Fills the span with random bytes; false when the source fails.
using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

struct DhKey {
  SecretBytes privateValue;             // x, minimal big-endian
  std::vector<std::uint8_t> publicKey;  // y = g^x mod p, always kPublicKeySize bytes
};

// A key pair drawn from the system's cryptographically secure random source.
Result<DhKey> newClientKeyPair();

// Draws x uniformly from [1, p) out of `random` (the secure source when empty) and computes y.
// A failing source is reported.
Result<DhKey> generatePrivateKey(const RandomSource& random = {});

// The shared secret peer^x mod p in its minimal big-endian form (so usually 64 bytes, fewer when
// it begins with zero bytes). A peer key that is empty or outside (1, p-1) is refused: such a key
// would pin the secret to a value anyone can compute.
Result<SecretBytes> computeSessionKey(const DhKey& own,
                                      std::span<const std::uint8_t> peerPublicKey);

}  // namespace varn::security
