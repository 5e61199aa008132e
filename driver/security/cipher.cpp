/*
 * Turns a cipher number and a session key into a cipher that encrypts and decrypts buffers through
 * OpenSSL, optionally with an MD5 digest of the plain text attached. chooseSessionCipher decides
 * whether there is a cipher at all, and SymmCipher::create checks the number and key and fetches
 * the algorithm. Encryption pads, enciphers and then appends the digest; decryption undoes these
 * steps in reverse. Each crypt call starts a new context from the same key and IV, so no chaining
 * state passes from one call to the next.
 */
#include "driver/security/cipher.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "driver/errors.h"
#include "driver/security/openssl.h"
#include "driver/security/settings.h"

namespace varn::security {
namespace {

constexpr std::uint8_t hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  throw "not a hexadecimal digit";  // only ever evaluated at compile time
}

// Longer than the ciphers below need: OpenSSL reads only as many bytes from the front as the
// cipher's IV length, 8 for DES and 16 for AES in the chained modes.
constexpr std::size_t kIvSize = 32;
// The loop below reads digits up to index 63, so a constant of another length must stop the build.
static_assert(kCipherIvHex.size() == 2 * kIvSize);

constexpr std::array<std::uint8_t, kIvSize> kIv = [] {
  std::array<std::uint8_t, kIvSize> iv{};
  for (std::size_t i = 0; i < kIvSize; ++i) {
    // The first digit of a pair is the high half: "4f" gives 4 << 4 | 15, which is 79.
    iv[i] = static_cast<std::uint8_t>(hexDigit(kCipherIvHex[2 * i]) << 4 |
                                      hexDigit(kCipherIvHex[2 * i + 1]));
  }
  return iv;
}();

struct AlgorithmSpec {
  Algorithm algorithm;
  const char* evpPrefix;  // OpenSSL name without the mode
  // For triple DES this is less than OpenSSL's 24-byte key; create supplies the rest.
  std::size_t keyBytes;   // taken from the front of the session key
  std::size_t blockSize;  // of the block cipher itself, whatever the mode
};

constexpr std::array kAlgorithms{
    AlgorithmSpec{Algorithm::Des, "DES", 8, 8},
    AlgorithmSpec{Algorithm::TripleDes, "DES-EDE3", 16, 8},
    AlgorithmSpec{Algorithm::Aes128, "AES-128", 16, 16},
    AlgorithmSpec{Algorithm::Aes192, "AES-192", 24, 16},
    AlgorithmSpec{Algorithm::Aes256, "AES-256", 32, 16},
    AlgorithmSpec{Algorithm::Rc4, "RC4", 16, 1},
};

const char* modeName(WorkMode mode) {
  switch (mode) {
    case WorkMode::Ecb:
      return "ECB";
    case WorkMode::Cbc:
      return "CBC";
    case WorkMode::Cfb:
      return "CFB";  // a whole block per segment
    case WorkMode::Ofb:
      return "OFB";
    case WorkMode::Stream:
      break;
  }
  return "";
}

Error plain(std::string_view text) {
  return Error::of(ErrorKind::Other, std::string(text));
}

// True when the spans share bytes but start at different places, where output would overwrite
// input not yet read. Equal starts are allowed, since encrypt works in place. With 16 bytes each,
// starts 100 and 108 overlap (100 < 124 and 108 < 116), while 100 and 116 only touch. Addresses
// are compared as integers because ordering pointers into unrelated arrays is unspecified.
bool inexactOverlap(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.empty() || b.empty() || a.data() == b.data()) return false;
  auto lo = [](auto s) { return reinterpret_cast<std::uintptr_t>(s.data()); };
  return lo(a) < lo(b) + b.size() && lo(b) < lo(a) + a.size();
}

}  // namespace

// Takes over the caller's reference to evp, which the destructor frees; md5 is not freed here.
SymmCipher::SymmCipher(Algorithm algorithm, WorkMode mode, std::size_t blockSize, SecretBytes key,
                       EVP_CIPHER* evp, const EVP_MD* md5)
    : algorithm_(algorithm),
      mode_(mode),
      blockSize_(blockSize),
      key_(std::move(key)),
      evp_(evp),
      md5_(md5) {}

SymmCipher::~SymmCipher() {
  EVP_CIPHER_free(evp_);
}

Result<std::unique_ptr<SymmCipher>> SymmCipher::create(int cipherNumber,
                                                       std::span<const std::uint8_t> sessionKey) {
  // The low seven bits hold the mode and the bits above them the algorithm: 130 (0x82) splits into
  // algorithm 128 and mode 2.
  const int algorithmType = cipherNumber & 0xFF80;
  const int workMode = cipherNumber & 0x7F;
  const AlgorithmSpec* algorithm = nullptr;
  for (const AlgorithmSpec& s : kAlgorithms) {
    if (static_cast<int>(s.algorithm) == algorithmType) algorithm = &s;
  }
  if (algorithm == nullptr) return plain(kInvalidCipher);

  WorkMode mode = WorkMode::Stream;
  // RC4 has no block mode, so its mode bits are ignored. Any other algorithm needs exactly one of
  // the four mode bits: 3, for instance, is refused.
  if (algorithm->algorithm != Algorithm::Rc4) {
    if (workMode != 1 && workMode != 2 && workMode != 4 && workMode != 8) {
      return plain(kInvalidCipherMode);
    }
    mode = static_cast<WorkMode>(workMode);
  }
  // The copy below reads keyBytes from the front, so a shorter key must be stopped here; extra
  // bytes of a longer one are ignored.
  if (sessionKey.size() < algorithm->keyBytes) {
    return Error::of(ErrorKind::Other, "varn/security: session key too short for cipher " +
                                           std::to_string(cipherNumber));
  }

  SecretBytes key(sessionKey.begin(), sessionKey.begin() + algorithm->keyBytes);
  if (algorithm->algorithm == Algorithm::TripleDes) {
    // Two-key triple DES as OpenSSL's three-key form: K1 K2 K1.
    key.insert(key.end(), sessionKey.begin(), sessionKey.begin() + 8);
  }

  VARN_ASSIGN_OR_RETURN(OSSL_LIB_CTX * libctx, ossl::libraryContext());
  VARN_ASSIGN_OR_RETURN(const EVP_MD* md5, ossl::md5());
  std::string name = algorithm->evpPrefix;
  // Gives names such as "AES-128-CBC"; the stream cipher is fetched by its bare name.
  if (mode != WorkMode::Stream) name = name + "-" + modeName(mode);
  EVP_CIPHER* evp = EVP_CIPHER_fetch(libctx, name.c_str(), nullptr);
  if (evp == nullptr) {
    return Error::of(ErrorKind::Other,
                     "varn/security: cipher " + name + " unavailable: " + ossl::takeErrors("?"));
  }
  return std::unique_ptr<SymmCipher>(
      new SymmCipher(algorithm->algorithm, mode, algorithm->blockSize, std::move(key), evp, md5));
}

// Runs the cipher over src and writes exactly src.size() bytes to dst, which may be the same
// buffer. Padding is the business of encrypt and decrypt.
Status SymmCipher::crypt(Direction direction, std::span<std::uint8_t> dst,
                         std::span<const std::uint8_t> src) const {
  if (needPadding() && src.size() % blockSize_ != 0) return plain(kNotFullBlocks);
  if (dst.size() < src.size()) return plain(kOutputTooSmall);
  if (inexactOverlap(dst.first(src.size()), src)) return plain(kBufferOverlap);

  ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // Modes without an IV, such as ECB, report length 0 and get a null pointer.
  const std::uint8_t* iv = EVP_CIPHER_get_iv_length(evp_) > 0 ? kIv.data() : nullptr;
  if (!ctx ||
      EVP_CipherInit_ex2(ctx.get(), evp_, key_.data(), iv, direction == Direction::Encrypt ? 1 : 0,
                         nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return Error::of(ErrorKind::Other, "varn/security: cipher set-up: " + ossl::takeErrors("?"));
  }
  std::size_t done = 0;
  std::size_t written = 0;
  while (done < src.size()) {
    // EVP counts in int; a chunk of whole blocks keeps the chaining intact across calls.
    const std::size_t chunk = std::min<std::size_t>(src.size() - done, 1u << 30);
    int outl = 0;
    if (EVP_CipherUpdate(ctx.get(), dst.data() + written, &outl, src.data() + done,
                         static_cast<int>(chunk)) != 1) {
      return Error::of(ErrorKind::Other, "varn/security: cipher: " + ossl::takeErrors("?"));
    }
    done += chunk;
    written += static_cast<std::size_t>(outl);
  }
  int outl = 0;
  // With padding off nothing should remain to be written; the total is still compared so that
  // short output becomes an error.
  if (EVP_CipherFinal_ex(ctx.get(), dst.data() + written, &outl) != 1 ||
      written + static_cast<std::size_t>(outl) != src.size()) {
    return Error::of(ErrorKind::Other,
                     "varn/security: cipher: " + ossl::takeErrors("short output"));
  }
  return okStatus();
}

Result<std::vector<std::uint8_t>> SymmCipher::digest(std::span<const std::uint8_t> data) const {
  std::vector<std::uint8_t> md(kDigestSize);
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), md.data(), &size, md5_, nullptr) != 1 ||
      size != kDigestSize) {
    return Error::of(ErrorKind::Other, "varn/security: MD5: " + ossl::takeErrors("?"));
  }
  return md;
}

// The digest covers the plain text before padding and follows the cipher text unencrypted. With
// 16-byte blocks and padding, 20 bytes grow to 32, and the digest makes 48. The parameter named
// plain hides the error helper of that name in this body.
Result<std::vector<std::uint8_t>> SymmCipher::encrypt(std::span<const std::uint8_t> plain,
                                                      bool withDigest) const {
  std::vector<std::uint8_t> out;
  // Room for the largest pad and the digest, so later appends do not reallocate.
  out.reserve(plain.size() + blockSize_ + kDigestSize);
  out.assign(plain.begin(), plain.end());
  if (needPadding()) pkcs7Pad(out, blockSize_);
  VARN_TRY(crypt(Direction::Encrypt, out, out));
  if (withDigest) {
    VARN_ASSIGN_OR_RETURN(std::vector<std::uint8_t> md, digest(plain));
    out.insert(out.end(), md.begin(), md.end());
  }
  return out;
}

// Splits off the trailing digest first, since it was never enciphered, and compares it last,
// because it covers the text without its pad.
Result<std::vector<std::uint8_t>> SymmCipher::decrypt(std::span<const std::uint8_t> data,
                                                      bool withDigest) const {
  std::span<const std::uint8_t> body = data;
  std::span<const std::uint8_t> received;
  if (withDigest) {
    // Too short to hold a digest: nothing it could match.
    if (data.size() < kDigestSize) return plain(kDigestMismatch);
    body = data.first(data.size() - kDigestSize);
    received = data.last(kDigestSize);
  }
  std::vector<std::uint8_t> out(body.size());
  VARN_TRY(crypt(Direction::Decrypt, out, body));
  if (needPadding()) {
    // The pad length comes from the peer: it must lie within what was deciphered.
    if (out.empty() || out.back() > out.size()) return plain(kInvalidPadding);
    // The last byte is the pad length: 32 deciphered bytes ending in 12 leave 20.
    out.resize(out.size() - out.back());
  }
  if (withDigest) {
    VARN_ASSIGN_OR_RETURN(std::vector<std::uint8_t> md, digest(out));
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    if (CRYPTO_memcmp(md.data(), received.data(), kDigestSize) != 0) {
      return plain(kDigestMismatch);
    }
  }
  return out;
}

// Adds between 1 and blockSize bytes, each holding the count. With blocks of 16, 20 bytes gain 12
// and 32 bytes gain a whole block of 16, so the last byte can always be read as a pad length.
void pkcs7Pad(std::vector<std::uint8_t>& data, std::size_t blockSize) {
  const std::size_t n = blockSize - data.size() % blockSize;
  data.insert(data.end(), n, static_cast<std::uint8_t>(n));
}

Result<std::unique_ptr<Cipher>> makeCipher(int cipherNumber, std::span<const std::uint8_t> key) {
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<SymmCipher> cipher, SymmCipher::create(cipherNumber, key));
  return std::unique_ptr<Cipher>(std::move(cipher));
}

Result<std::unique_ptr<Cipher>> loadExternalCipher(int /*cipherNumber*/,
                                                   std::string_view /*libraryPath*/) {
  return plain(kPluginNotImplemented);
}

Result<std::unique_ptr<Cipher>> chooseSessionCipher(int cipherNumber,
                                                    std::span<const std::uint8_t> sessionKey,
                                                    std::string_view cipherPath) {
  // Tested before the key, so an external number never reaches the built-in table, even with an
  // empty session key.
  if (cipherNumber >= kFirstExternalCipher) {
    auto external = loadExternalCipher(cipherNumber, cipherPath);
    if (!external.ok()) {
      const std::string reason = external.error().message();
      return errors::THIRD_PART_CIPHER_INIT_FAILED.raise("\n" + reason);
    }
    return external;
  }
  if (cipherNumber >= 1 && !sessionKey.empty()) return makeCipher(cipherNumber, sessionKey);
  // A number below 1 or an empty key succeeds with a null pointer, so callers must test the
  // pointer as well as the result.
  return std::unique_ptr<Cipher>();
}

}  // namespace varn::security
