// Reading the certificate fixtures that make_certificates.sh made with the openssl
// command, and asking that command about them.
#pragma once

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ConstData.h"
#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"
#include "tests/TestSupport/PeerProcess.h"

namespace certificate_fixtures {

inline std::string Path(const std::string& name) { return std::string(VYR_CERTIFICATES_DIR) + "/" + name; }

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fixture certificate from its DER file ("owner" reads owner.der); empty when missing.
inline AutoX509 Load(const std::string& name) {
  std::string der = ReadBytes(Path(name + ".der"));
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  return AutoX509(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
}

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
