#include "Platform/Universe/Signatures/X509VerifyErrors.h"

#include <openssl/x509.h>

#include <utility>

namespace {

// The codes with a class of their own.
constexpr int cFirstCode = 2;
constexpr int cLastCode = 32;
constexpr int cApplicationCode = 50;

template <int... offsets>
[[noreturn]] void ThrowInRange(int code, std::integer_sequence<int, offsets...>) {
  // Exactly one offset matches, since the caller checked the range.
  (void)((code == cFirstCode + offsets ? (throw X509VerifyError<cFirstCode + offsets>(), true) : false) || ...);
  throw X509VerifyGenericError(code);
}

}  // namespace

void ThrowX509VerifyError(int code) {
  if (code == cApplicationCode) throw X509VerifyError<cApplicationCode>();
  if (code >= cFirstCode && code <= cLastCode)
    ThrowInRange(code, std::make_integer_sequence<int, cLastCode - cFirstCode + 1>());
  throw X509VerifyGenericError(code);
}

void VerifyCertificates(X509_STORE_CTX& context) {
  if (X509_verify_cert(&context) <= 0) ThrowX509VerifyError(X509_STORE_CTX_get_error(&context));
}
