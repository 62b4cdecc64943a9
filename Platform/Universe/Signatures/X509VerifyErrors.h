// The failures of certificate chain verification: one class per verification error code
// of OpenSSL 0.9.6 (2 to 32, and 50), each derived from the generic class and carrying
// its code, so a caller may catch one reason or all.
#pragma once

#include <openssl/x509_vfy.h>

class __attribute__((visibility("default"))) X509VerifyGenericError {
public:
  explicit X509VerifyGenericError(int code) : code(code) {}
  int Code() const { return code; }

private:
  int code;
};

template <int errorCode>
class __attribute__((visibility("default"))) X509VerifyError : public X509VerifyGenericError {
public:
  X509VerifyError() : X509VerifyGenericError(errorCode) {}
};

// Throws X509VerifyError<code> for the codes above, X509VerifyGenericError for any other.
[[noreturn]] void ThrowX509VerifyError(int code);
// Verifies the context's chain; a failure throws the exception of the context's error.
void VerifyCertificates(X509_STORE_CTX& context);
