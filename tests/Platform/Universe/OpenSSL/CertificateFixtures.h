// Reading the certificate fixtures that make_certificates.sh made with the openssl
// command, and asking that command about them.
#pragma once

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "ConstData.h"
#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"

namespace certificate_fixtures {

inline std::string Path(const std::string& name) { return std::string(VYR_CERTIFICATES_DIR) + "/" + name; }

inline std::string ReadBytes(const std::string& path) { return test_support::ReadWholeFile(path); }

// A fixture certificate from its DER file ("owner" reads owner.der); empty when missing.
inline AutoX509 Load(const std::string& name) {
  std::string der = ReadBytes(Path(name + ".der"));
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  return AutoX509(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
}

// A fixture revocation list from its DER file ("ca" reads ca.crl.der); null when
// missing. The caller owns it.
inline X509_CRL* LoadCRL(const std::string& name) {
  std::string der = ReadBytes(Path(name + ".crl.der"));
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  return d2i_X509_CRL(nullptr, &at, static_cast<long>(der.size()));
}

// The DER encoding OpenSSL gives an object; empty when it cannot encode it.
template <typename T, int (*Encode)(const T*, unsigned char**)>
std::string EncodedDER(const T* object) {
  unsigned char* bytes = nullptr;
  int length = Encode(object, &bytes);
  std::string der = length > 0 ? std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(length)) : "";
  OPENSSL_free(bytes);
  return der;
}
inline std::string DER(const X509* certificate) { return EncodedDER<X509, i2d_X509>(certificate); }
inline std::string DER(const X509_CRL* crl) { return EncodedDER<X509_CRL, i2d_X509_CRL>(crl); }

// What `openssl x509 -noout OPTION` prints for a fixture, without the line break.
inline std::string OpensslX509(const std::string& name, const std::string& option) {
  std::string out = peer_process::RunCapture("openssl x509 -noout " + option + " -in '" + Path(name + ".pem") + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline std::string Text(ConstData data) {
  return std::string(reinterpret_cast<const char*>(data.Start()), data.Length());
}

}  // namespace certificate_fixtures
