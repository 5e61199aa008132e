#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/errors.h"
#include "driver/security/cipher.h"

namespace varn::security {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes fromText(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// SHA-512 of "varn test session key": a 64-byte session key like the key agreement yields.
const Bytes kSessionKey = fromHex(
    "19e6f95513d9bda3d5691d1c1cf7f4e38e36f7095e6f76107c098fc3bc90ac1d"
    "dbbe9c8d0437b9d62725b85e18678b58b5c3e0a906c19ab5dd3dc232e181c727");
const Bytes kPlain = fromText("Varn message body, three AES blocks.");  // 36 bytes
const Bytes kPlainMd5 = fromHex("c05bd46e85c26ec6c01dfcc2fa832e61");

std::unique_ptr<SymmCipher> cipherOf(int number) {
  auto c = SymmCipher::create(number, kSessionKey);
  EXPECT_TRUE(c.ok()) << number << ": " << c.error().message();
  return c.ok() ? std::move(c).value() : nullptr;
}

struct KnownAnswer {
  int number;
  std::string_view cipherHex;
};

// Produced by the OpenSSL command-line tool, independently of this code, e.g. for 258:
//   openssl enc -des-ede-cbc -K <key bytes 0-15> -iv <first 8 bytes of the vector>
//     -provider legacy -provider default
// (two-key triple DES as des-ede with a 16-byte key checks the K1 K2 K1 composition).
constexpr KnownAnswer kKnownAnswers[] = {
    {129, "20d9dfd4764df9d426941cba1a063c38f0636bb5b4032501a0b3be941f48740d261b5b5ca2fa9130"},
    {257, "c4531b5b8fbca827ce167295143d5a129d4abc9dfe7ff2fcf98e626f194f5575eb8334dd62af75f5"},
    {513,
     "9d77346328079cd272fab57c7d086f05baf5d309464ec6a7679f7748bd877f8a890d7663025c50633db9f45f41dd5"
     "c62"},
    {1025,
     "b5e942a23104ee5dd9a2b04632101030f4a022a27e8d4c0f9476c901f9f78335da421b511f9069b29654a0b39cca9"
     "398"},
    {2049,
     "b7260ac76076786a644675c45221d95227f3ca42589a7c56f9479e47dfffd819187773006bd80597429e9e0ad173e"
     "f1a"},
    {130, "4aa3589aa878d7f17e258f420f43c6eb589e090de2f1b95cc4767652741eec551bcc443ed0103642"},
    {258, "3c6b74f8e926a0fd5611bc0611d2f451839f673ebc2a14ddc68d7379462f3fe818f48fecc5401a81"},
    {514,
     "80ecd44ca02e169821907e43c5a4d3e50e38ca014a67a64e0faf9873f07cc68bc0b0d26562e5404d89bfd0ae0442a"
     "06a"},
    {1026,
     "11575259f1320eeb0be893bc56f99b250b6f28c45c5f819fc9e5967a4aa90ef9ce3b7f0c3b6c02972cfb35a18a1c8"
     "7b5"},
    {2050,
     "08484040828ba65c15e7b31e05bd91db9137f5f9ef527ee963d306f78a6dab5c3b402264302979e2aacea6fa16930"
     "379"},
    {132, "870a0f57d571a5c4d636bf4f1d1dccde42cd07b6f4b571971055b1d61c06037eb43b7168"},
    {260, "88732d6fc50ede4743c8c672ae81ce79f5c2cb980ffca8228737bbd7a5abda8be803bae2"},
    {516, "5a82c98fa06f1c80de30ef157b719fe6d000d0c47de13ecd6ec3e1148ed5ce7fae5df8ce"},
    {1028, "fb540f086cc736cdc63ed6103e0d98d2524686e3754a511332857aa606060f428e574795"},
    {2052, "945d76999940d203f8417ae8a6496a44251efdf7ba116d7faf55e8b05efb69e36c1c88aa"},
    {136, "870a0f57d571a5c4f400b265dda7d008a61ea153983ea4631b58ae8374d40591c11d4dfb"},
    {264, "88732d6fc50ede4732e5399473e3474dba29f089052c96e340ea35673eb73aa97240cb80"},
    {520, "5a82c98fa06f1c80de30ef157b719fe67064f18eaf70b47400bb83f5f98246edd262ab62"},
    {1032, "fb540f086cc736cdc63ed6103e0d98d2d482e5cc31696ecaa6f36f39ceac1fff798e3e4b"},
    {2056, "945d76999940d203f8417ae8a6496a448c64cb1e78015faf6ac5c77a1e065f1ed7bd865a"},
    // RC4 ignores the mode part of the number.
    {4096, "7d1a278036cb13d78e955d66264457f62964089941d36e9c33a2ba98c00f7791be19a48a"},
    {4097, "7d1a278036cb13d78e955d66264457f62964089941d36e9c33a2ba98c00f7791be19a48a"},
    {4104, "7d1a278036cb13d78e955d66264457f62964089941d36e9c33a2ba98c00f7791be19a48a"},
};

Bytes knownAnswer(int number) {
  for (const KnownAnswer& ka : kKnownAnswers) {
    if (ka.number == number) return fromHex(ka.cipherHex);
  }
  return {};
}

TEST(SymmCipherTest, AgreesWithOpenSslCommandLine) {
  for (const KnownAnswer& ka : kKnownAnswers) {
    SCOPED_TRACE(ka.number);
    auto cipher = cipherOf(ka.number);
    ASSERT_NE(cipher, nullptr);
    const Bytes expected = fromHex(ka.cipherHex);
    // Twice: no state may carry over from one message to the next.
    for (int round = 0; round < 2; ++round) {
      auto bare = cipher->encrypt(kPlain, false);
      ASSERT_TRUE(bare.ok()) << bare.error().message();
      EXPECT_EQ(*bare, expected);
    }
    auto sealed = cipher->encrypt(kPlain, true);
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(*sealed, concat(expected, kPlainMd5));

    auto opened = cipher->decrypt(*sealed, true);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    EXPECT_EQ(*opened, kPlain);
    auto openedBare = cipher->decrypt(expected, false);
    ASSERT_TRUE(openedBare.ok());
    EXPECT_EQ(*openedBare, kPlain);
  }
}

TEST(SymmCipherTest, NumberSplitsIntoAlgorithmAndMode) {
  auto des = cipherOf(kDefaultCipherNumber);
  EXPECT_EQ(des->algorithm(), Algorithm::Des);
  EXPECT_EQ(des->workMode(), WorkMode::Cfb);
  EXPECT_FALSE(des->needPadding());
  EXPECT_EQ(des->blockSize(), 8u);
  auto aes = cipherOf(2050);
  EXPECT_EQ(aes->algorithm(), Algorithm::Aes256);
  EXPECT_EQ(aes->workMode(), WorkMode::Cbc);
  EXPECT_TRUE(aes->needPadding());
  EXPECT_EQ(aes->blockSize(), 16u);
  auto rc4 = cipherOf(4097);  // mode part 1 would mean ECB for a block cipher
  EXPECT_EQ(rc4->workMode(), WorkMode::Stream);
  EXPECT_FALSE(rc4->needPadding());
}

TEST(SymmCipherTest, OutputSizesAndPadding) {
  struct Case {
    int number;
    std::size_t plainSize;
    std::size_t cipherSize;  // without the digest
    std::uint8_t padByte;    // 0: no padding
  };
  const Case cases[] = {
      {132, 13, 13, 0}, {513, 13, 16, 3}, {513, 16, 32, 16}, {513, 0, 16, 16},  {257, 13, 16, 3},
      {257, 8, 16, 8},  {130, 7, 8, 1},   {2056, 13, 13, 0}, {4096, 13, 13, 0}, {1028, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " / " << c.plainSize);
    auto cipher = cipherOf(c.number);
    const Bytes plain(c.plainSize, 0x5A);
    auto sealed = cipher->encrypt(plain, true);
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(sealed->size(), c.cipherSize + kDigestSize);
    auto bare = cipher->encrypt(plain, false);
    ASSERT_TRUE(bare.ok());
    ASSERT_EQ(bare->size(), c.cipherSize);

    // Deciphering without removing the padding shows the pad bytes.
    Bytes raw(bare->size());
    ASSERT_TRUE(cipher->crypt(SymmCipher::Direction::Decrypt, raw, *bare).ok());
    const std::size_t padSize = c.cipherSize - c.plainSize;
    EXPECT_EQ(padSize, c.padByte);
    EXPECT_EQ(Bytes(raw.begin() + static_cast<std::ptrdiff_t>(c.plainSize), raw.end()),
              Bytes(padSize, c.padByte));
    auto opened = cipher->decrypt(*sealed, true);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(*opened, plain);
  }
}

TEST(SymmCipherTest, Pkcs7PadAlwaysAddsOneToBlockSizeBytes) {
  // Size before, size after, pad byte: a block-aligned input still gains a whole block of 08.
  const struct {
    std::size_t size;
    std::size_t padded;
    std::uint8_t pad;
  } cases[] = {{0, 8, 8}, {1, 8, 7}, {7, 8, 1}, {8, 16, 8}, {15, 16, 1}};
  for (const auto& c : cases) {
    Bytes data(c.size, 0xEE);
    pkcs7Pad(data, 8);
    Bytes expected(c.size, 0xEE);
    expected.resize(c.padded, c.pad);
    EXPECT_EQ(data, expected) << c.size;
  }
}

TEST(SymmCipherTest, RejectsUnknownNumbersAndShortKeys) {
  const struct {
    int number;
    std::string_view text;
  } cases[] = {
      {512, kInvalidCipherMode},  // AES-128 with mode 0
      {131, kInvalidCipherMode},  // DES with mode 3
      {2064, kInvalidCipherMode}, {3072, kInvalidCipher},
      {0, kInvalidCipher},        {8193, kInvalidCipher},
  };
  for (const auto& c : cases) {
    auto cipher = SymmCipher::create(c.number, kSessionKey);
    ASSERT_FALSE(cipher.ok()) << c.number;
    EXPECT_EQ(cipher.error().message(), c.text) << c.number;
  }
  // AES-256 needs 32 key bytes; the message must not show any of the key.
  const Bytes shortKey(31, 0xAB);
  auto shortCipher = SymmCipher::create(2050, shortKey);
  ASSERT_FALSE(shortCipher.ok());
  EXPECT_EQ(shortCipher.error().message().find("ab"), std::string::npos);
  EXPECT_EQ(shortCipher.error().message().find("AB"), std::string::npos);
  EXPECT_TRUE(SymmCipher::create(2050, Bytes(32, 0xAB)).ok());
}

TEST(SymmCipherTest, DamagedInputFailsCleanly) {
  auto cfb = cipherOf(kDefaultCipherNumber);
  auto sealed = cfb->encrypt(fromText("Varn message!"), true);
  ASSERT_TRUE(sealed.ok());
  ASSERT_EQ(sealed->size(), 29u);

  // One flipped bit anywhere, in the body or in the digest, is caught by the digest.
  for (std::size_t bit : {0u, 7u * 8 + 3, 12u * 8 + 7, 13u * 8, 28u * 8 + 7}) {
    Bytes damaged = *sealed;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    auto opened = cfb->decrypt(damaged, true);
    ASSERT_FALSE(opened.ok()) << bit;
    EXPECT_EQ(opened.error().message(), kDigestMismatch);
  }

  auto ecb = cipherOf(513);
  auto cbc = cipherOf(258);
  auto whole = ecb->encrypt(fromText("sixteen bytes!!!"), false);
  ASSERT_TRUE(whole.ok());
  // A block whose deciphered last byte is 0xFF: its pad length runs past the data.
  Bytes badPad(16, 0xFF);
  ASSERT_TRUE(ecb->crypt(SymmCipher::Direction::Encrypt, badPad, badPad).ok());

  const struct {
    const SymmCipher* cipher;
    Bytes input;
    bool withDigest;
    std::string_view text;
  } cases[] = {
      {ecb.get(), Bytes(15, 1), false, kNotFullBlocks},
      {ecb.get(), Bytes(15 + kDigestSize, 1), true, kNotFullBlocks},
      {cbc.get(), Bytes(12, 1), false, kNotFullBlocks},
      {ecb.get(), Bytes(kDigestSize - 1, 1), true, kDigestMismatch},
      {cfb.get(), Bytes{}, true, kDigestMismatch},
      {ecb.get(), Bytes{}, false, kInvalidPadding},
      {ecb.get(), Bytes(kDigestSize, 1), true, kInvalidPadding},
      {ecb.get(), badPad, false, kInvalidPadding},
  };
  for (const auto& c : cases) {
    auto opened = c.cipher->decrypt(c.input, c.withDigest);
    ASSERT_FALSE(opened.ok()) << c.text << " / " << c.input.size();
    EXPECT_EQ(opened.error().message(), c.text);
  }
}

TEST(SymmCipherTest, BlockCryptChecksItsBuffers) {
  auto ecb = cipherOf(129);
  Bytes buf(32, 0x11);
  const std::span<const std::uint8_t> firstTwo(buf.data(), 16);
  EXPECT_EQ(ecb->crypt(SymmCipher::Direction::Encrypt, std::span(buf).first(8), firstTwo)
                .error()
                .message(),
            kOutputTooSmall);
  EXPECT_EQ(ecb->crypt(SymmCipher::Direction::Encrypt, std::span(buf).subspan(8, 16), firstTwo)
                .error()
                .message(),
            kBufferOverlap);
  EXPECT_EQ(ecb->crypt(SymmCipher::Direction::Encrypt, std::span(buf).first(16),
                       std::span<const std::uint8_t>(buf.data(), 12))
                .error()
                .message(),
            kNotFullBlocks);

  // In place is allowed, block by block and in order: equal blocks stay equal under ECB.
  ASSERT_TRUE(ecb->crypt(SymmCipher::Direction::Encrypt, buf, buf).ok());
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 8), Bytes(buf.begin() + 8, buf.begin() + 16));
  EXPECT_NE(buf[0], 0x11);
  ASSERT_TRUE(ecb->crypt(SymmCipher::Direction::Decrypt, buf, buf).ok());
  EXPECT_EQ(buf, Bytes(32, 0x11));
}

TEST(SessionCipherTest, ChoosesByNumberAndKey) {
  auto none = chooseSessionCipher(0, kSessionKey, "");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, nullptr);
  auto noKey = chooseSessionCipher(kDefaultCipherNumber, {}, "");
  ASSERT_TRUE(noKey.ok());
  EXPECT_EQ(*noKey, nullptr);
  auto negative = chooseSessionCipher(-1, kSessionKey, "");
  ASSERT_TRUE(negative.ok());
  EXPECT_EQ(*negative, nullptr);

  auto aes = chooseSessionCipher(2050, kSessionKey, "");
  ASSERT_TRUE(aes.ok());
  ASSERT_NE(*aes, nullptr);
  auto sealed = (*aes)->encrypt(kPlain, true);
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(*sealed, concat(knownAnswer(2050), kPlainMd5));

  // The symmetric cipher's own error comes back unchanged.
  auto bad = chooseSessionCipher(3072, kSessionKey, "");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), kInvalidCipher);

  for (int number : {kFirstExternalCipher, 70000}) {
    auto external = chooseSessionCipher(number, kSessionKey, "/opt/cipher/libext.so");
    ASSERT_FALSE(external.ok());
    EXPECT_TRUE(errors::THIRD_PART_CIPHER_INIT_FAILED.matches(external.error()));
    EXPECT_EQ(external.error().detail(), "\nplugin: not implemented");
  }
}

}  // namespace
}  // namespace varn::security
