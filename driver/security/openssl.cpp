/*
 * Sets up the module's own OpenSSL context on first use and turns queued OpenSSL errors into text.
 * Both accessors read one record built a single time, so a failed set-up is remembered and
 * reported on each later call, not retried.
 */
#include "driver/security/openssl.h"

#include <openssl/err.h>
#include <openssl/provider.h>

namespace varn::security::ossl {
namespace {

struct Providers {
  OSSL_LIB_CTX* ctx = nullptr;
  EVP_MD* md5 = nullptr;
  // Empty means that set-up succeeded; the accessors test this, not the pointers.
  std::string failure;
};

const Providers& providers() {
  // Never released: other static objects may still use ciphers while the process ends.
  static const Providers loaded = [] {
    Providers p;
    p.ctx = OSSL_LIB_CTX_new();
    // Loading a provider explicitly stops OpenSSL from adding the default one by itself, so both
    // are named.
    if (p.ctx == nullptr || OSSL_PROVIDER_load(p.ctx, "default") == nullptr ||
        OSSL_PROVIDER_load(p.ctx, "legacy") == nullptr) {
      p.failure = "varn/security: cannot load the OpenSSL default and legacy providers: " +
                  takeErrors("unknown failure");
      return p;
    }
    p.md5 = EVP_MD_fetch(p.ctx, "MD5", nullptr);
    if (p.md5 == nullptr) p.failure = "varn/security: no MD5: " + takeErrors("unknown failure");
    return p;
  }();
  return loaded;
}

}  // namespace

Result<OSSL_LIB_CTX*> libraryContext() {
  const Providers& p = providers();
  if (!p.failure.empty()) return Error::of(ErrorKind::Other, p.failure);
  return p.ctx;
}

Result<const EVP_MD*> md5() {
  const Providers& p = providers();
  if (!p.failure.empty()) return Error::of(ErrorKind::Other, p.failure);
  return static_cast<const EVP_MD*>(p.md5);
}

std::string takeErrors(const std::string& fallback) {
  std::string text;
  char buf[256];
  // ERR_get_error removes the oldest entry, so the text runs from first cause to last.
  while (unsigned long code = ERR_get_error()) {
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? fallback : text;
}

}  // namespace varn::security::ossl
