#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/security/dh.h"
#include "driver/security/settings.h"

namespace varn::security {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes toBytes(const SecretBytes& s) {
  return Bytes(s.begin(), s.end());
}

// A random source that hands out the given draws (each 64 bytes, big-endian) in order.
RandomSource scripted(std::vector<Bytes> draws) {
  auto next = std::make_shared<std::size_t>(0);
  return [draws = std::move(draws), next](std::span<std::uint8_t> out) {
    if (*next >= draws.size() || draws[*next].size() != out.size()) return false;
    std::copy(draws[*next].begin(), draws[*next].end(), out.begin());
    ++*next;
    return true;
  };
}

Bytes number(std::uint8_t low) {
  Bytes b(kPublicKeySize, 0);
  b.back() = low;
  return b;
}

Bytes primeBytes() {
  Bytes p;
  for (std::size_t i = 0; i < kDhPrimeHex.size(); i += 2) {
    p.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(kDhPrimeHex.substr(i, 2)), nullptr, 16)));
  }
  return p;
}

TEST(DhTest, TwoPartiesAgreeOnTheSessionKey) {
  auto client = newClientKeyPair();
  auto server = newClientKeyPair();
  ASSERT_TRUE(client.ok()) << client.error().message();
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(client->publicKey.size(), kPublicKeySize);
  EXPECT_NE(client->publicKey, server->publicKey);

  auto clientKey = computeSessionKey(*client, server->publicKey);
  auto serverKey = computeSessionKey(*server, client->publicKey);
  ASSERT_TRUE(clientKey.ok()) << clientKey.error().message();
  ASSERT_TRUE(serverKey.ok());
  EXPECT_EQ(toBytes(*clientKey), toBytes(*serverKey));
  EXPECT_GE(clientKey->size(), 32u);  // enough for every cipher, AES-256 included
  EXPECT_LE(clientKey->size(), kPublicKeySize);
  EXPECT_NE(clientKey->front(), 0);  // minimal form
}

TEST(DhTest, SmallValuesKeepTheirWireForms) {
  // x = 1 gives y = g = 5: the public key still takes 64 bytes, leading zero bytes in front.
  auto one = generatePrivateKey(scripted({number(1)}));
  ASSERT_TRUE(one.ok()) << one.error().message();
  EXPECT_EQ(one->publicKey, number(5));

  // Zero and values at or above p are drawn again; x = 2 gives 25.
  Bytes aboveP(kPublicKeySize, 0xFF);
  auto two = generatePrivateKey(scripted({number(0), aboveP, primeBytes(), number(2)}));
  ASSERT_TRUE(two.ok()) << two.error().message();
  EXPECT_EQ(two->publicKey, number(25));

  // The session key is minimal big-endian: 5^2 mod p is the single byte 25.
  auto shared = computeSessionKey(*two, number(5));
  ASSERT_TRUE(shared.ok());
  EXPECT_EQ(toBytes(*shared), Bytes{25});
  // A peer key may come with or without its leading zero bytes.
  auto sharedShort = computeSessionKey(*two, Bytes{5});
  ASSERT_TRUE(sharedShort.ok());
  EXPECT_EQ(toBytes(*sharedShort), Bytes{25});
}

TEST(DhTest, RandomSourceFailuresAreReported) {
  EXPECT_FALSE(generatePrivateKey(scripted({})).ok());
  // A source that never yields a usable value ends with an error instead of looping forever.
  auto stuck = generatePrivateKey([](std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), 0xFF);
    return true;
  });
  EXPECT_FALSE(stuck.ok());
}

TEST(DhTest, RefusesDegeneratePeerKeys) {
  auto own = newClientKeyPair();
  ASSERT_TRUE(own.ok());
  Bytes pMinusOne = primeBytes();
  pMinusOne.back() -= 1;
  for (const Bytes& peer : {Bytes{}, Bytes{0}, Bytes{1}, number(1), pMinusOne, primeBytes(),
                            Bytes(kPublicKeySize, 0xFF)}) {
    auto key = computeSessionKey(*own, peer);
    EXPECT_FALSE(key.ok()) << peer.size();
  }
  pMinusOne.back() -= 1;
  EXPECT_TRUE(computeSessionKey(*own, pMinusOne).ok());
}

}  // namespace
}  // namespace varn::security
