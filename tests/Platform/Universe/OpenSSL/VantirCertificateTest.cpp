// The built-in trust anchor is the certificate of the DER file the build names.
#include "Platform/Universe/OpenSSL/VantirCertificate.h"

#include <gtest/gtest.h>

#include <string>

#include "CertificateFixtures.h"

namespace {

TEST(VantirCertificateTest, IsTheConfiguredFilesCertificateParsedOnce) {
  std::string file = certificate_fixtures::ReadBytes(VYR_TRUST_ANCHOR_FILE);
  ASSERT_FALSE(file.empty()) << VYR_TRUST_ANCHOR_FILE;
  EXPECT_EQ(VantirCertificateDER(), ConstData(file.data(), file.size()));
  X509* anchor = VantirCertificate();
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(VantirCertificate(), anchor);
  unsigned char* der = nullptr;
  int length = i2d_X509(anchor, &der);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length)), file);
  OPENSSL_free(der);
  // openssl reads the file as a certificate too, and finds the same subject.
  std::string subject = peer_process::RunCapture(
      std::string("openssl x509 -inform DER -noout -subject -nameopt compat -in '") + VYR_TRUST_ANCHOR_FILE + "'");
  char* ours = X509_NAME_oneline(X509_get_subject_name(anchor), nullptr, 0);
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(subject, "subject=" + std::string(ours) + "\n");
  OPENSSL_free(ours);
}

}  // namespace
