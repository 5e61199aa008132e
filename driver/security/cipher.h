// The session ciphers: a symmetric cipher chosen by number, with padding and an MD5 digest trailer.
// Every call builds its cipher state afresh from key and initialisation vector, so a cipher holds
// nothing that changes with use and messages are enciphered independently of each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "driver/security/secret.h"
#include "varn/result.h"

namespace varn::security {

// Failure texts, exact: peers and callers compare them.
inline constexpr std::string_view kInvalidCipher = "invalidCipher";
inline constexpr std::string_view kInvalidCipherMode = "invalidCipherMode";
inline constexpr std::string_view kDigestMismatch = "Decrypt failed/Digest not match\n";
inline constexpr std::string_view kNotFullBlocks = "varn/security: input not full blocks";
inline constexpr std::string_view kOutputTooSmall = "varn/security: output smaller than input";
inline constexpr std::string_view kBufferOverlap = "varn/security: invalid buffer overlap";
inline constexpr std::string_view kInvalidPadding = "varn/security: invalid padding";
inline constexpr std::string_view kPluginNotImplemented = "plugin: not implemented";

inline constexpr std::size_t kDigestSize = 16;  // MD5 of the plain bytes, sent in clear

// Cipher used when the server names none (DES in CFB mode), and hash type when it names none.
inline constexpr int kDefaultCipherNumber = 132;
inline constexpr int kDefaultHashType = 4352;
// Numbers from here on belong to external cipher libraries.
inline constexpr int kFirstExternalCipher = 5000;

// Algorithm part of a cipher number (number AND 0xFF80).
enum class Algorithm : int {
  Des = 128,
  TripleDes = 256,  // encrypt-decrypt-encrypt with two keys
  Aes128 = 512,
  Aes192 = 1024,
  Aes256 = 2048,
  Rc4 = 4096,
};

// Mode part of a cipher number (number AND 0x7F). RC4 ignores it and runs as a stream.
enum class WorkMode : int { Stream = 0, Ecb = 1, Cbc = 2, Cfb = 4, Ofb = 8 };

class Cipher {
 public:
  virtual ~Cipher() = default;
  // Ciphertext, followed by the digest of `plain` when `withDigest`.
  virtual Result<std::vector<std::uint8_t>> encrypt(std::span<const std::uint8_t> plain,
                                                    bool withDigest) const = 0;
  // The plain bytes; with `withDigest` the trailing digest must match them.
  virtual Result<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> data,
                                                    bool withDigest) const = 0;
};

class SymmCipher final : public Cipher {
 public:
  // Fails with kInvalidCipher or kInvalidCipherMode for numbers outside the tables, and when the
  // session key is shorter than the algorithm needs.
  static Result<std::unique_ptr<SymmCipher>> create(int cipherNumber,
                                                    std::span<const std::uint8_t> sessionKey);
  ~SymmCipher() override;
  SymmCipher(const SymmCipher&) = delete;
  SymmCipher& operator=(const SymmCipher&) = delete;

  Algorithm algorithm() const { return algorithm_; }
  WorkMode workMode() const { return mode_; }
  std::size_t blockSize() const { return blockSize_; }  // of the algorithm; 1 for RC4
  bool needPadding() const { return mode_ == WorkMode::Ecb || mode_ == WorkMode::Cbc; }

  Result<std::vector<std::uint8_t>> encrypt(std::span<const std::uint8_t> plain,
                                            bool withDigest) const override;
  Result<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> data,
                                            bool withDigest) const override;

  // Enciphers or deciphers `src` into the first src.size() bytes of `dst` with a fresh state, no
  // padding. With ECB and CBC the input must be whole blocks. `dst` may be `src` itself but must
  // not overlap it otherwise.
  enum class Direction { Encrypt, Decrypt };
  Status crypt(Direction direction, std::span<std::uint8_t> dst,
               std::span<const std::uint8_t> src) const;

 private:
  SymmCipher(Algorithm algorithm, WorkMode mode, std::size_t blockSize, SecretBytes key,
             EVP_CIPHER* evp, const EVP_MD* md5);
  Result<std::vector<std::uint8_t>> digest(std::span<const std::uint8_t> data) const;

  Algorithm algorithm_;
  WorkMode mode_;
  std::size_t blockSize_;
  SecretBytes key_;  // the key bytes the algorithm uses, cut from the session key
  EVP_CIPHER* evp_;
  const EVP_MD* md5_;
};

// Appends n bytes of value n, n = blockSize - size % blockSize: always 1 to blockSize bytes.
void pkcs7Pad(std::vector<std::uint8_t>& data, std::size_t blockSize);

// A symmetric cipher for a number below kFirstExternalCipher.
Result<std::unique_ptr<Cipher>> makeCipher(int cipherNumber, std::span<const std::uint8_t> key);

// Loads an external cipher library. Not supported here: always fails with kPluginNotImplemented.
Result<std::unique_ptr<Cipher>> loadExternalCipher(int cipherNumber, std::string_view libraryPath);

// The cipher of a session from the number the server named: a symmetric cipher for 1 to 4999 when
// a session key exists (its error returned as is), an external one from kFirstExternalCipher on
// (failing as THIRD_PART_CIPHER_INIT_FAILED), otherwise no cipher (nullptr) and no error.
Result<std::unique_ptr<Cipher>> chooseSessionCipher(int cipherNumber,
                                                    std::span<const std::uint8_t> sessionKey,
                                                    std::string_view cipherPath);

}  // namespace varn::security
