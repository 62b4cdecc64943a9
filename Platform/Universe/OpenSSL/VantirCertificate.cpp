#include "Platform/Universe/OpenSSL/VantirCertificate.h"

#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"

X509* VantirCertificate() {
  // A function-local owner: its disposal is registered to run at exit.
  static const AutoX509 certificate = CreateX509(VantirCertificateDER());
  return certificate.Get();
}
