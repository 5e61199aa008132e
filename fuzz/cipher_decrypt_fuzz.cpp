// Arbitrary bytes from a peer through deciphering and the key agreement: errors, never a crash or
// an over-read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "driver/security/cipher.h"
#include "driver/security/dh.h"

namespace {

constexpr int kNumbers[] = {129, 130,  132,  136,  257,  258,  260,  264,  513,  514, 516,
                            520, 1025, 1026, 1028, 1032, 2049, 2050, 2052, 2056, 4096};

// Builds one cipher per number on the first call and reuses them for later inputs, so key setup is
// not repeated on each run.
const std::vector<std::unique_ptr<varn::security::SymmCipher>>& ciphers() {
  static const auto all = [] {
    const std::vector<std::uint8_t> key(64, 0x42);
    std::vector<std::unique_ptr<varn::security::SymmCipher>> v;
    for (int n : kNumbers)
      v.push_back(std::move(varn::security::SymmCipher::create(n, key).value()));
    return v;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // One byte picks both the cipher and decrypt's flag: 0x85 is 133, and 133 % 21 is 7, which
  // selects number 264 with the flag true.
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> body(data + 1, size - 1);
  const auto& all = ciphers();
  (void)all[selector % all.size()]->decrypt(body, (selector & 0x80) != 0);

  // Generated once per process; if that failed, the key agreement is skipped. Bodies from empty up
  // to twice the public key size go in, covering short, exact and overlong peer keys.
  static const auto own = varn::security::generatePrivateKey();
  if (own.ok() && body.size() <= 2 * varn::security::kPublicKeySize) {
    (void)varn::security::computeSessionKey(*own, body);
  }
  return 0;
}
