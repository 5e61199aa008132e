// Shared OpenSSL plumbing of the security module: the library context with the providers the
// ciphers need, owning pointers and error texts. Internal to driver/security.
#pragma once

#include <memory>
#include <string>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/types.h>

#include "varn/result.h"

namespace varn::security::ossl {

// One process-wide library context holding the default provider and the legacy one (DES and RC4
// live only there). Loaded on first use; the application's global OpenSSL state is left alone.
// Fails only on a broken OpenSSL installation.
Result<OSSL_LIB_CTX*> libraryContext();

// MD5 fetched once from the library context.
Result<const EVP_MD*> md5();

// The pending OpenSSL errors of this thread as one text (and the queue emptied); `fallback` when
// there are none.
std::string takeErrors(const std::string& fallback);

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using SecretBignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;

}  // namespace varn::security::ossl
