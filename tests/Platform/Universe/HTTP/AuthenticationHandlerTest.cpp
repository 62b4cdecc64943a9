#include "Platform/Universe/HTTP/AuthenticationHandler.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/TestSupport/PeerProcess.h"

namespace {

TEST(AuthenticationHandlerTest, EncodesTheRfcExample) {
  AuthenticationHandler auth;
  char out[128];
  ASSERT_TRUE(auth.EncodeBasicAuthorization(out, sizeof out, "Aladdin", "open sesame"));
  EXPECT_STREQ(out, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(AuthenticationHandlerTest, EncodesLikePythonsBase64ForEveryPadding) {
  // Users of every length mod 3, bytes above 127 included.
  std::string users[] = {"a", "ab", "abc", "\xff\xfe\x80", "u\x01z", std::string(120, 'x')};
  AuthenticationHandler auth;
  for (const std::string& user : users) {
    char out[512];
    ASSERT_TRUE(auth.EncodeBasicAuthorization(out, sizeof out, user.c_str(), "pw")) << user;
    std::string expected = peer_process::RunPython(
        "import base64,sys\n"
        "data=open(sys.argv[1],'rb').read()\n"
        "print('Basic '+base64.b64encode(data).decode(),end='')\n",
        user + ":pw");
    EXPECT_EQ(out, expected) << user;
  }
}

TEST(AuthenticationHandlerTest, RefusesCredentialsOrOutputsThatDoNotFit) {
  AuthenticationHandler auth;
  char out[1024];
  std::string user(200, 'u'), secret(53, 'p');  // 200 + 53 + 2 = 255: fits
  EXPECT_TRUE(auth.EncodeBasicAuthorization(out, sizeof out, user.c_str(), secret.c_str()));
  secret += "p";  // 256: refused
  EXPECT_FALSE(auth.EncodeBasicAuthorization(out, sizeof out, user.c_str(), secret.c_str()));
  // "Basic " + 4 characters needs 11 bytes with the NUL.
  EXPECT_FALSE(auth.EncodeBasicAuthorization(out, 10, "a", ""));
  EXPECT_TRUE(auth.EncodeBasicAuthorization(out, 11, "a", ""));
  EXPECT_STREQ(out, "Basic YTo=");
  EXPECT_FALSE(auth.EncodeBasicAuthorization(nullptr, 100, "a", "b"));
}

TEST(AuthenticationHandlerTest, AnswersABasicChallengeOnceWithTheCredentialsOfItsKind) {
  AuthenticationHandler auth;
  auth.userName = "Aladdin";
  auth.password = "open sesame";
  auth.proxyUserName = "proxy";
  auth.proxyPassword = "secret";
  char value[cAuthorizationTextSize], realm[cAuthorizationTextSize];

  ASSERT_TRUE(auth.GetAuthorization("Digest x, bAsIc  realm=\"vyr\", charset=x", "h", "/", value, sizeof value, realm,
                                    sizeof realm, true, 401));
  EXPECT_STREQ(value, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_STREQ(realm, "\"vyr\"");

  ASSERT_TRUE(auth.GetAuthorization("Basic", "h", "/", value, sizeof value, realm, sizeof realm, true, 407));
  EXPECT_STREQ(value, "Basic cHJveHk6c2VjcmV0");
  EXPECT_STREQ(realm, "");

  EXPECT_FALSE(auth.GetAuthorization("Basic realm=x", "h", "/", value, sizeof value, realm, sizeof realm, false, 401));
  EXPECT_FALSE(auth.GetAuthorization("Digest realm=x", "h", "/", value, sizeof value, realm, sizeof realm, true, 401));
  EXPECT_FALSE(auth.GetAuthorization(nullptr, "h", "/", value, sizeof value, realm, sizeof realm, true, 401));
  EXPECT_FALSE(auth.GetAuthorization("Basic", "h", "/", value, 0, realm, sizeof realm, true, 401));

  AuthenticationHandler none;
  EXPECT_FALSE(none.GetAuthorization("Basic realm=x", "h", "/", value, sizeof value, realm, sizeof realm, true, 401));
  EXPECT_FALSE(none.GetAuthorization("Basic realm=x", "h", "/", value, sizeof value, realm, sizeof realm, true, 407));
}

TEST(AuthenticationHandlerTest, CutsTheValueAndRealmToTheirOutputs) {
  AuthenticationHandler auth;
  auth.userName = "Aladdin";
  auth.password = "open sesame";
  char value[10], realm[4];
  ASSERT_TRUE(
      auth.GetAuthorization("Basic realm=abcdef", "h", "/", value, sizeof value, realm, sizeof realm, true, 401));
  EXPECT_STREQ(value, "Basic QWx");
  EXPECT_STREQ(realm, "abc");
}

}  // namespace
