// Signature sets judged by a signature policy, against the openssl command: messages
// signed by openssl smime within a test hierarchy, each with openssl smime -verify's
// verdict beside the policy's (test root trusted, time errors ignored, revocation lists
// going to a store anchored on the test root).
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "Platform/Universe/Signatures/PKCS7SignaturePolicy.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"
#include "Platform/Universe/Signatures/SignatureSet.h"
#include "Platform/Universe/Signatures/SignedMessageMaker.h"
#include "Platform/Universe/Signatures/X509VerifyErrors.h"

namespace {

// Binary mode keeps CR LF pairs and DER bytes as they are. A file that cannot be opened gives an
// empty string and no error, so callers check for that themselves.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VYR_SIGNED_MESSAGES_DIR) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

AutoX509 Certificate(const std::string& name) {
  const std::string der = ReadFixture(name + ".der");
  EXPECT_FALSE(der.empty()) << name;
  return CreateX509(ConstData(reinterpret_cast<const unsigned char*>(der.data()), der.size()));
}

// NoVerified means that no signature matched the content. NoAuthorized means that at least one
// did, but the policy accepted none of those signers.
enum class Verdict { Accepted, NoVerified, NoAuthorized, NotSigned };

// Comparing these names and not the enum values makes a failed expectation readable.
const char* Name(Verdict verdict) {
  switch (verdict) {
    case Verdict::Accepted:
      return "accepted";
    case Verdict::NoVerified:
      return "NoVerifiedSignature";
    case Verdict::NoAuthorized:
      return "NoAuthorizedSignature";
    case Verdict::NotSigned:
      return "NotASignedMessage";
  }
  return "?";
}

// Reads the message into the set; NotASignedMessage passes through.
void Read(const std::string& name, SignatureSet& set) {
  // ASSERT_FALSE needs a function returning void, and on failure it leaves only Read. Judge then
  // carries on with the set as it was.
  const std::string message = ReadFixture(name + ".eml");
  ASSERT_FALSE(message.empty()) << name;
  LineReceiver content;
  SignedMessageMaker maker;
  MessageMaker messages;
  // The chain is built from the inside out: bytes enter lines, pass through messages and maker,
  // and end in content or set. The plain LineReceiver is just a sink here, as these tests look
  // only at the signatures.
  LineMaker lines(messages(maker(content, set)));
  lines.Start();
  lines.Receive(ConstData(reinterpret_cast<const unsigned char*>(message.data()), message.size()));
  lines.ReceiveEnd();
}

// The policy's static type reaches AuthorizeSigners unchanged, so tests can pass the base
// SignatureAcceptancePolicy as well as a PKCS7SignaturePolicy.
template <class Policy>
Verdict Judge(const std::string& name, SignatureSet& set, const Policy& policy) {
  // The order is fixed: reading fills the set, AuthorizeSigners tries each verified signer, and
  // ThrowAuthorizationError turns the result into an exception. NotASignedMessage can also be
  // caught as NoAuthorizedSignature, so its handler has to come before that one or the NotSigned
  // verdict would be lost.
  try {
    Read(name, set);
    set.AuthorizeSigners(policy);
    set.ThrowAuthorizationError();
    return Verdict::Accepted;
  } catch (const NotASignedMessage&) {
    return Verdict::NotSigned;
  } catch (const NoVerifiedSignature&) {
    return Verdict::NoVerified;
  } catch (const NoAuthorizedSignature&) {
    return Verdict::NoAuthorized;
  }
}

// The test root trusted, and the revocation store both set and policy use.
class TestTrust : public ::testing::Test {
protected:
  TestTrust() : root(Certificate("root")), revocations(root), set(revocations), policy(revocations) {
    policy.AddTrustedCertificate(root);
  }

  // Members are built in this order, whatever the constructor's list says. The root must exist
  // before the store anchored on it, and the store before the set and the policy that refer to it.
  AutoX509 root;
  X509RevocationStore revocations;
  SignatureSet set;
  PKCS7SignaturePolicy policy;
};

// The message names an .eml file to judge, and opensslMessage names the .openssl file with
// openssl's recorded output.
struct PolicyCase {
  const char* message;
  Verdict verdict;
  // What openssl smime -verify said of the message (or, for a message with more
  // signature parts than openssl reads, of the message with the part it did check).
  const char* opensslMessage;
  // A piece of text to be found anywhere in that output, not the whole of it.
  const char* opensslSays;
};

// GoogleTest finds this overload by argument type and prints the message name instead of the raw
// bytes of the struct.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.message; }

// TestTrust already derives from Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class PolicyVerdict : public TestTrust, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyVerdict, MatchesTheTableBesideOpenssl) {
  const PolicyCase& c = GetParam();
  const std::string openssl = ReadFixture(std::string(c.opensslMessage) + ".openssl");
  EXPECT_NE(openssl.find(c.opensslSays), std::string::npos) << openssl;
  // IgnoreTimeErrors throws on a policy that trusts nothing, so it can be called only because the
  // fixture has already added the root.
  policy.IgnoreTimeErrors();
  EXPECT_EQ(Name(Judge(c.message, set, policy)), std::string(Name(c.verdict)));
}

// The verdicts part from openssl's in three rows: policy-sha256 and policy-md5-as-sha1, as noted
// beside them, and policy-expired, which passes because time errors are ignored. Every row gets a
// fresh fixture, so the revocation list that policy-revoked brings cannot affect the others.
INSTANTIATE_TEST_SUITE_P(
    SignedByOpenssl, PolicyVerdict,
    ::testing::Values(
        PolicyCase{"policy-lf", Verdict::Accepted, "policy-lf", "Verification successful"},
        PolicyCase{"policy-crlf", Verdict::Accepted, "policy-crlf", "Verification successful"},
        PolicyCase{"policy-md5", Verdict::Accepted, "policy-md5", "Verification successful"},
        // Only MD5 and SHA-1 digests are computed, whatever openssl accepts.
        PolicyCase{"policy-sha256", Verdict::NoVerified, "policy-sha256", "Verification successful"},
        PolicyCase{"policy-nocerts", Verdict::NoVerified, "policy-nocerts", "signer certificate not found"},
        PolicyCase{"policy-changed", Verdict::NoVerified, "policy-changed", "digest failure"},
        // openssl takes the digest from the signer info, not from micalg.
        PolicyCase{"policy-md5-as-sha1", Verdict::NoVerified, "policy-md5-as-sha1", "Verification successful"},
        PolicyCase{"policy-foreign", Verdict::NoAuthorized, "policy-foreign", "unable to get local issuer"},
        PolicyCase{"policy-expired", Verdict::Accepted, "policy-expired", "certificate has expired"},
        PolicyCase{"policy-revoked", Verdict::NoAuthorized, "policy-revoked-bare", "certificate revoked"},
        PolicyCase{"policy-foreign-and-good", Verdict::Accepted, "policy-lf", "Verification successful"},
        PolicyCase{"policy-good-and-expired", Verdict::Accepted, "policy-lf", "Verification successful"},
        PolicyCase{"policy-mixed", Verdict::NotSigned, "policy-mixed", "invalid mime type"}));

// Certificates loaded separately are different objects, so their contents are compared and not
// their pointers. Null on either side counts as different, which covers sk_X509_value with an
// index out of range.
bool SameCertificate(X509* a, X509* b) { return a && b && X509_cmp(a, b) == 0; }

// Time errors must be ignored here, or the expired signer would give no chain and the count would
// be 1. Each chain holds just two certificates, the signer at 0 and the root at 1.
TEST_F(TestTrust, AcceptedChainsRunFromEachSignerToTheRootInTheOrderOfTheSignatures) {
  policy.IgnoreTimeErrors();
  ASSERT_EQ(Judge("policy-good-and-expired", set, policy), Verdict::Accepted);
  ASSERT_EQ(set.AuthorizedCount(), 2u);
  const AutoX509 good = Certificate("good");
  const AutoX509 expired = Certificate("expired");
  for (size_t i = 0; i < 2; ++i) {
    STACK_OF(X509)* chain = set.Authorized(i);
    ASSERT_EQ(sk_X509_num(chain), 2);
    EXPECT_TRUE(SameCertificate(sk_X509_value(chain, 0), i == 0 ? good : expired)) << i;
    EXPECT_TRUE(SameCertificate(sk_X509_value(chain, 1), root)) << i;
  }
}

// Both signatures match the content, but one accepted signer is enough for the message to pass.
// Authorized counts accepted chains only, so its indexes need not match those of Verified.
TEST_F(TestTrust, OnlyTheGoodSignerOfTwoIsAccepted) {
  ASSERT_EQ(Judge("policy-foreign-and-good", set, policy), Verdict::Accepted);
  ASSERT_EQ(set.Verified().size(), 2u);
  ASSERT_EQ(set.AuthorizedCount(), 1u);
  const AutoX509 good = Certificate("good");
  EXPECT_TRUE(SameCertificate(sk_X509_value(set.Authorized(0), 0), good));
}

TEST_F(TestTrust, WithoutIgnoringTimeErrorsAnExpiredSignerFailsWithCode10) {
  EXPECT_EQ(Judge("policy-expired", set, policy), Verdict::NoAuthorized);
  ASSERT_EQ(set.Verified().size(), 1u);
  // Judge reports only that nobody was authorized. Asking the policy about the signer directly
  // brings out the reason, here code 10 as an exception class of its own.
  EXPECT_THROW(policy.AuthorizeSigner(set.Verified()[0]), X509VerifyError<X509_V_ERR_CERT_HAS_EXPIRED>);
  // A good signer is still accepted.
  EXPECT_EQ(Judge("policy-lf", set, policy), Verdict::Accepted);
}

// The steps depend on each other through the shared store. The bare message has to be judged
// first, while the store is still empty, because the list brought by the second message also
// counts against the bare one afterwards.
TEST_F(TestTrust, TheRevocationListOfTheMessageRevokesItsOwnSigner) {
  // Without the list the same signer is accepted.
  EXPECT_EQ(Judge("policy-revoked-bare", set, policy), Verdict::Accepted);
  EXPECT_EQ(revocations.CRLCount(), 0u);
  // Reading hands the list to the store before the signers are authorized, so it already applies
  // to the message that carried it.
  EXPECT_EQ(Judge("policy-revoked", set, policy), Verdict::NoAuthorized);
  EXPECT_EQ(revocations.CRLCount(), 1u);
  ASSERT_EQ(set.Verified().size(), 1u);
  EXPECT_THROW(policy.AuthorizeSigner(set.Verified()[0]), CertificateRevoked);
  // The list stays in the store for later messages.
  EXPECT_EQ(Judge("policy-revoked-bare", set, policy), Verdict::NoAuthorized);
}

TEST_F(TestTrust, ASignatureThatIsNotDetachedIsDroppedButItsListIsStillOffered) {
  const std::string der = ReadFixture("root-crl.p7b");
  // d2i_PKCS7 moves the pointer it is given past the parsed bytes, so it gets a separate one.
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  AutoPKCS7 attached(d2i_PKCS7(nullptr, &at, static_cast<long>(der.size())));
  ASSERT_FALSE(attached.IsEmpty());
  // Content of its own makes it an attached signedData.
  ASSERT_EQ(PKCS7_content_new(attached, NID_pkcs7_data), 1);
  ASSERT_EQ(PKCS7_ctrl(attached, PKCS7_OP_GET_DETACHED_SIGNATURE, 0, nullptr), 0);
  // The set takes over the structure, and attached must not be used after the move. The signature
  // is dropped, yet the revocation list inside still reaches the store.
  set.Add(std::move(attached));
  EXPECT_EQ(set.SignatureCount(), 0u);
  EXPECT_EQ(revocations.CRLCount(), 1u);
}

// Trust and revocation have separate anchors. The policy trusts the test root, so the signer's
// chain holds, but a store anchored on the foreign certificate does not take a list issued under
// the test root. The message refused in the revocation test is accepted here.
TEST_F(TestTrust, AStoreAnchoredElsewhereIgnoresTheList) {
  AutoX509 foreign = Certificate("foreign");
  X509RevocationStore elsewhere(foreign);
  SignatureSet other(elsewhere);
  PKCS7SignaturePolicy otherPolicy(elsewhere);
  otherPolicy.AddTrustedCertificate(root);
  EXPECT_EQ(Judge("policy-revoked", other, otherPolicy), Verdict::Accepted);
  EXPECT_EQ(elsewhere.CRLCount(), 0u);
}

TEST_F(TestTrust, APolicyTrustingNothingAcceptsNoSigner) {
  PKCS7SignaturePolicy empty(revocations);
  EXPECT_THROW(empty.IgnoreTimeErrors(), NoTrustedCertificates);
  // AuthorizeSigners does not let the policy's NoTrustedCertificates escape. It leaves the signer
  // unauthorized, and only the direct call below shows the exception.
  EXPECT_EQ(Judge("policy-lf", set, empty), Verdict::NoAuthorized);
  ASSERT_EQ(set.Verified().size(), 1u);
  EXPECT_THROW(empty.AuthorizeSigner(set.Verified()[0]), NoTrustedCertificates);

  // Trust can be withdrawn and given back on the same policy, and the next message judged follows
  // the change.
  policy.ClearTrustedCertificates();
  EXPECT_EQ(Judge("policy-lf", set, policy), Verdict::NoAuthorized);
  policy.AddTrustedCertificate(root);
  EXPECT_EQ(Judge("policy-lf", set, policy), Verdict::Accepted);
}

// One set serves both policies in turn. The message that passes under the test root fails here,
// since only the foreign certificate is trusted.
TEST_F(TestTrust, TrustingTheForeignRootAcceptsItsSignerOnly) {
  AutoX509 foreign = Certificate("foreign");
  PKCS7SignaturePolicy foreignPolicy(revocations);
  foreignPolicy.AddTrustedCertificate(foreign);
  EXPECT_EQ(Judge("policy-foreign", set, foreignPolicy), Verdict::Accepted);
  EXPECT_EQ(Judge("policy-lf", set, foreignPolicy), Verdict::NoAuthorized);
}

// Overrides the last say on a chain that openssl has already verified, and refuses every one.
class RefusingPolicy : public PKCS7SignaturePolicy {
public:
  explicit RefusingPolicy(const X509RevocationStore& revocations) : PKCS7SignaturePolicy(revocations) {}
  bool IsCertificateChainAuthorized(STACK_OF(X509) *) const override { return false; }
};

TEST_F(TestTrust, ThePolicysOwnRuleCanRefuseAVerifiedChain) {
  RefusingPolicy refusing(revocations);
  refusing.AddTrustedCertificate(root);
  EXPECT_EQ(Judge("policy-lf", set, refusing), Verdict::NoAuthorized);
  ASSERT_EQ(set.Verified().size(), 1u);
  // The exception is not an X509VerifyError class, which tells a refusal by the policy's own rule
  // from a failed chain check.
  EXPECT_THROW(refusing.AuthorizeSigner(set.Verified()[0]), CertificateChainIsUnauthorizedForUnknownReason);
}

// Accepts the base interface as it is and is no PKCS7SignaturePolicy, so it has no way to judge
// PKCS #7 signers.
class OtherPolicy : public SignatureAcceptancePolicy {};

TEST_F(TestTrust, APolicyOfAnotherKindAuthorizesNothing) {
  ASSERT_EQ(Judge("policy-lf", set, policy), Verdict::Accepted);
  OtherPolicy other;
  // The chains accepted before are forgotten.
  EXPECT_EQ(Judge("policy-lf", set, static_cast<const SignatureAcceptancePolicy&>(other)), Verdict::NoAuthorized);
  EXPECT_EQ(set.AuthorizedCount(), 0u);
  // The content check comes before the policy: with no verified signature the verdict is
  // NoVerified, whatever kind of policy is used.
  EXPECT_EQ(Judge("policy-changed", set, static_cast<const SignatureAcceptancePolicy&>(other)), Verdict::NoVerified);
}

// A set that has read no message must fail and not pass for want of anything to refuse.
TEST(ThrowAuthorizationError, AnEmptySetHasNoVerifiedSignature) {
  X509RevocationStore nowhere(nullptr);
  SignatureSet set(nowhere);
  EXPECT_THROW(set.ThrowAuthorizationError(), NoVerifiedSignature);
}

// Codes 2 to 32 and 50 each have their class, carrying the code; others the generic one.
template <int code>
void ExpectOwnClass() {
  // The code is a template argument because the class to catch depends on it at compile time.
  // Returning without a throw and throwing another class both count as failures.
  try {
    ThrowX509VerifyError(code);
    ADD_FAILURE() << code;
  } catch (const X509VerifyError<code>& e) {
    EXPECT_EQ(e.Code(), code);
  } catch (...) {
    ADD_FAILURE() << code;
  }
}

template <int... codes>
void ExpectOwnClasses(std::integer_sequence<int, codes...>) {
  (ExpectOwnClass<codes + 2>(), ...);
}

TEST(ThrowX509VerifyError, GivesEachKnownCodeItsClass) {
  // The sequence runs from 0 to 30 and ExpectOwnClasses adds 2 to each, giving codes 2 to 32.
  ExpectOwnClasses(std::make_integer_sequence<int, 31>());
  ExpectOwnClass<50>();
}

TEST(ThrowX509VerifyError, GivesOtherCodesTheGenericClass) {
  // The values sit just outside the known codes: 1 and 33 around the range 2 to 32, and 49 and 51
  // around 50. The handlers for specific classes come before the generic one, so a specific class
  // derived from it would still be reported.
  for (int code : {-1, 0, 1, 33, 49, 51, 1000}) {
    try {
      ThrowX509VerifyError(code);
      ADD_FAILURE() << code;
    } catch (const X509VerifyError<2>&) {
      ADD_FAILURE() << code;
    } catch (const X509VerifyError<32>&) {
      ADD_FAILURE() << code;
    } catch (const X509VerifyError<50>&) {
      ADD_FAILURE() << code;
    } catch (const X509VerifyGenericError& e) {
      EXPECT_EQ(e.Code(), code);
    }
  }
}

}  // namespace
