/*
 * Makes key pairs and derives the shared secret with OpenSSL big numbers. A caller first draws a
 * DhKey, sends its public part, and later hands the same DhKey with the peer's bytes to
 * computeSessionKey. Generation and agreement each parse the group constants anew and end in one
 * modular exponentiation, so nothing is kept between calls. Results leave as big-endian bytes:
 * padded for the public key, minimal for the private value and the session key.
 */
#include "driver/security/dh.h"

#include <string>

#include <openssl/rand.h>

#include "driver/security/openssl.h"
#include "driver/security/settings.h"

namespace varn::security {
namespace {

using ossl::BignumPtr;

constexpr int kMaxDraws = 64;  // each draw lands in [1, p) with probability above 1/2

Error failure(const std::string& what) {
  return Error::of(ErrorKind::Other, "varn/security: " + what + ": " + ossl::takeErrors("failed"));
}

// BN_hex2bn stops at the first character that is not a hex digit and returns how many it took.
// Comparing that with the whole length (128 for the prime) rejects a constant with trailing junk.
Result<BignumPtr> parseHex(std::string_view hex) {
  BIGNUM* bn = nullptr;
  std::string text(hex);
  if (BN_hex2bn(&bn, text.c_str()) != static_cast<int>(text.size())) {
    // A partly parsed text has already allocated a number, so it is freed here; BN_free accepts
    // null.
    BN_free(bn);
    return failure("bad group constant");
  }
  return BignumPtr(bn);
}

struct Group {
  BignumPtr p;
  BignumPtr g;
};

Result<Group> group() {
  VARN_ASSIGN_OR_RETURN(BignumPtr p, parseHex(kDhPrimeHex));
  VARN_ASSIGN_OR_RETURN(BignumPtr g, parseHex(kDhGeneratorHex));
  return Group{std::move(p), std::move(g)};
}

// base^exponent mod p, in constant time since the exponent is the private value.
Result<BignumPtr> modExp(const BIGNUM* base, const BIGNUM* exponent, const BIGNUM* p) {
  ossl::BnCtxPtr ctx(BN_CTX_secure_new());
  BignumPtr result(BN_new());
  if (!ctx || !result ||
      BN_mod_exp_mont_consttime(result.get(), base, exponent, p, ctx.get(), nullptr) != 1) {
    return failure("modular exponentiation");
  }
  return result;
}

bool secureRandom(std::span<std::uint8_t> out) {
  auto ctx = ossl::libraryContext();
  return ctx.ok() && RAND_priv_bytes_ex(*ctx, out.data(), out.size(), 0) == 1;
}

}  // namespace

Result<DhKey> newClientKeyPair() {
  return generatePrivateKey();
}

Result<DhKey> generatePrivateKey(const RandomSource& random) {
  VARN_ASSIGN_OR_RETURN(Group grp, group());
  // The conditional yields a temporary, a copy of `random` when one is given, and the const
  // reference keeps it alive until the function ends.
  const RandomSource& source = random ? random : RandomSource(secureRandom);
  SecretBytes draw(static_cast<std::size_t>(BN_num_bytes(grp.p.get())));
  ossl::SecretBignumPtr x(BN_secure_new());
  if (!x) return failure("allocation");
  for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
    if (!source(draw)) return Error::of(ErrorKind::Other, "varn/security: random source failed");
    if (BN_bin2bn(draw.data(), static_cast<int>(draw.size()), x.get()) == nullptr) {
      return failure("allocation");
    }
    // Unsuitable draws are thrown away, not reduced mod p, because reduction would make small
    // values of x more likely than large ones.
    if (BN_is_zero(x.get()) || BN_cmp(x.get(), grp.p.get()) >= 0) continue;

    VARN_ASSIGN_OR_RETURN(BignumPtr y, modExp(grp.g.get(), x.get(), grp.p.get()));
    DhKey key;
    key.privateValue.resize(static_cast<std::size_t>(BN_num_bytes(x.get())));
    BN_bn2bin(x.get(), key.privateValue.data());
    key.publicKey.resize(kPublicKeySize);
    // Left-pads with zero bytes: a y of 63 significant bytes is stored as one zero byte and then
    // those 63.
    if (BN_bn2binpad(y.get(), key.publicKey.data(), kPublicKeySize) < 0) {
      return failure("public key too large");
    }
    return key;
  }
  // The prime's top byte is 0xAB, so about 67% of draws fall below it. 64 misses in a row are so
  // improbable that getting here points to a faulty source.
  return Error::of(ErrorKind::Other, "varn/security: random source gives no value below the prime");
}

Result<SecretBytes> computeSessionKey(const DhKey& own,
                                      std::span<const std::uint8_t> peerPublicKey) {
  if (peerPublicKey.empty()) {
    return Error::of(ErrorKind::Other, "varn/security: peer public key is empty");
  }
  VARN_ASSIGN_OR_RETURN(Group grp, group());
  BignumPtr peer(BN_bin2bn(peerPublicKey.data(), static_cast<int>(peerPublicKey.size()), nullptr));
  BignumPtr pMinusOne(BN_dup(grp.p.get()));
  ossl::SecretBignumPtr x(BN_secure_new());
  if (!peer || !pMinusOne || !x || BN_sub_word(pMinusOne.get(), 1) != 1 ||
      BN_bin2bn(own.privateValue.data(), static_cast<int>(own.privateValue.size()), x.get()) ==
          nullptr) {
    return failure("allocation");
  }
  // A peer value of 1 gives the secret 1 for every x, and p-1 gives only 1 or p-1.
  if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), pMinusOne.get()) >= 0) {
    return Error::of(ErrorKind::Other, "varn/security: peer public key is out of range");
  }
  VARN_ASSIGN_OR_RETURN(BignumPtr shared, modExp(peer.get(), x.get(), grp.p.get()));
  SecretBytes key(static_cast<std::size_t>(BN_num_bytes(shared.get())));
  BN_bn2bin(shared.get(), key.data());
  // BignumPtr frees without wiping, so the secret is cleared here once its bytes are copied out.
  BN_clear(shared.get());
  return key;
}

}  // namespace varn::security
