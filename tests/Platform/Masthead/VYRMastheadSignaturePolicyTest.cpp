// Who may sign a masthead: the masthead files of make_mastheads.sh read and judged by the
// masthead policy, each beside what openssl smime -verify says of its signature.
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <string>

#include "Platform/Masthead/MastheadErrors.h"
#include "Platform/Masthead/MastheadHeaderSet.h"
#include "Platform/Masthead/ReadMasthead.h"
#include "Platform/Masthead/VYRMastheadSignaturePolicy.h"
#include "Platform/Universe/OpenSSL/CertificateFields.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"
#include "tests/Platform/Masthead/MastheadFixtures.h"

namespace {

using masthead_fixtures::CountingGuard;
using masthead_fixtures::FixtureCertificate;
using masthead_fixtures::FixturePath;
using masthead_fixtures::FixturesChainToTheAnchor;
using masthead_fixtures::ReadFixture;

// One value for each way of ending a read that Judge tells apart: accepted, or one of three
// exceptions.
enum class Verdict { Accepted, NoVerified, NoAuthorized, NotAMasthead };

// Lets a failed comparison print words, where gtest would show a bare enum value as a number or as
// bytes.
const char* Name(Verdict verdict) {
  switch (verdict) {
    case Verdict::Accepted:
      return "accepted";
    case Verdict::NoVerified:
      return "NoVerifiedSignature";
    case Verdict::NoAuthorized:
      return "NoAuthorizedSignature";
    case Verdict::NotAMasthead:
      return "NotAMasthead";
  }
  // Reached only by a value outside the enumeration, since each listed one returns above.
  return "?";
}

// A masthead policy over a header set, trusting the fixtures' root: the built-in anchor
// itself when they chain to it, else their own root in its place.
class MastheadPolicy : public ::testing::Test {
protected:
  // The header set is built on the guard and the policy on the header set, so the policy judges by
  // the values that a read puts into these same headers.
  MastheadPolicy() : headers(guard), policy(headers) {
    if (!FixturesChainToTheAnchor()) {
      // The anchor is removed before the root is added, so one root alone is trusted and
      // "foreign-root" is still refused.
      policy.ClearTrustedCertificates();
      policy.AddTrustedCertificate(root);
    }
    // Without this the "expired" and "not-yet-valid" rows could not be accepted.
    policy.IgnoreTimeErrors();
  }

  // Turns the way ReadMasthead ends into a value that a table can hold. Exceptions other than
  // these three pass through and fail the test. The headers and signatures of the last read stay
  // in the members, where the tests go on to use them.
  Verdict Judge(const std::string& name) {
    try {
      // Setting the expected version hands back the header set for this read. The receiver for the
      // parts ignores them, as only the signature matters here.
      ReadMasthead(FixturePath(name + ".mh").c_str(), headers(cExpectedMastheadVersion), MessageReceiver::ignore,
                   signatures, policy);
      return Verdict::Accepted;
    } catch (const NotAMasthead&) {
      return Verdict::NotAMasthead;
    } catch (const NoVerifiedSignature&) {
      return Verdict::NoVerified;
    } catch (const NoAuthorizedSignature&) {
      return Verdict::NoAuthorized;
    }
  }

  // Members are built in the order of declaration: the root must exist before the constructor's
  // body adds it, the guard before the headers, and the headers before the policy.
  AutoX509 root = FixtureCertificate("root");
  CountingGuard guard;
  MastheadHeaderSet headers;
  VYRMastheadSignaturePolicy policy;
  SignatureSet signatures;
};

struct PolicyCase {
  const char* masthead;
  Verdict verdict;
  const char* opensslSays;  // what openssl smime -verify printed
};

// gtest finds this by its name and argument type. Without it, a failing row would be shown as the
// raw bytes of the struct.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.masthead; }

// MastheadPolicy already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class MastheadVerdict : public MastheadPolicy, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(MastheadVerdict, MatchesTheTableBesideOpenssl) {
  const PolicyCase& c = GetParam();
  const std::string openssl = ReadFixture(std::string(c.masthead) + ".openssl");
  // Looks for a part of the recorded output and prints all of it on failure. The two verdicts may
  // differ: openssl verifies "chain-of-two", but the policy does not authorise it.
  EXPECT_NE(openssl.find(c.opensslSays), std::string::npos) << openssl;
  // One side is made a std::string so that the characters are compared and not two pointers.
  EXPECT_EQ(Name(Judge(c.masthead)), std::string(Name(c.verdict)));
  // Nothing of a masthead reaches the guard while it is read and judged.
  EXPECT_TRUE(guard.Untouched());
}

INSTANTIATE_TEST_SUITE_P(
    SignedByOpenssl, MastheadVerdict,
    ::testing::Values(PolicyCase{"alpha", Verdict::Accepted, "Verification successful"},
                      PolicyCase{"action", Verdict::Accepted, "Verification successful"},
                      PolicyCase{"outer-headers", Verdict::Accepted, "Verification successful"},
                      // Expired and not-yet-valid certificates pass; the rest of the verdict stands.
                      PolicyCase{"expired", Verdict::Accepted, "certificate has expired"},
                      PolicyCase{"not-yet-valid", Verdict::Accepted, "certificate is not yet valid"},
                      PolicyCase{"encoded", Verdict::Accepted, "Verification successful"},
                      // The owner's entry matches only the encoded form of the gather URL.
                      PolicyCase{"decoded", Verdict::NoAuthorized, "Verification successful"},
                      PolicyCase{"sitename-case", Verdict::NoAuthorized, "Verification successful"},
                      PolicyCase{"lower-registrar", Verdict::NoAuthorized, "Verification successful"},
                      PolicyCase{"chain-of-two", Verdict::NoAuthorized, "Verification successful"},
                      PolicyCase{"chain-of-four", Verdict::NoAuthorized, "Verification successful"},
                      PolicyCase{"no-organization", Verdict::NoAuthorized, "Verification successful"},
                      PolicyCase{"action-other-host", Verdict::NoAuthorized, "Verification successful"},
                      PolicyCase{"registrar-not-ca", Verdict::NoAuthorized, "invalid CA certificate"},
                      PolicyCase{"foreign-root", Verdict::NoAuthorized, "unable to get local issuer"},
                      PolicyCase{"changed-byte", Verdict::NoVerified, "digest failure"},
                      PolicyCase{"not-a-masthead", Verdict::NotAMasthead, "Verification successful"}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) {
      // gtest allows only letters, digits and underscores in these names, so "chain-of-two"
      // becomes "chain_of_two". The results must also stay distinct from each other.
      std::string name = info.param.masthead;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(MastheadPolicy, AcceptsTheOwnerRegistrarRootChainOfAGoodMasthead) {
  ASSERT_EQ(Judge("alpha"), Verdict::Accepted);
  ASSERT_EQ(signatures.AuthorizedCount(), 1u);
  STACK_OF(X509)* chain = signatures.Authorized(0);
  // Asserted before the certificates are picked out of the chain: owner, registrar and root make
  // three.
  ASSERT_EQ(sk_X509_num(chain), 3);
  EXPECT_EQ(X509_cmp(OwnerCertificate(chain), FixtureCertificate("alpha")), 0);
  EXPECT_EQ(X509_cmp(RegistrarCertificate(chain), FixtureCertificate("registrar")), 0);
  EXPECT_EQ(X509_cmp(RootCertificate(chain), root), 0);
  MastheadType type = cNoMastheadType;
  EXPECT_TRUE(GetMastheadType(signatures, type));
  EXPECT_EQ(type, cSiteMasthead);

  // Reads a second masthead into the same signature set. The type is still cSiteMasthead from
  // above, so the change shows that the answer comes from the new chain and not from the old one.
  ASSERT_EQ(Judge("action"), Verdict::Accepted);
  EXPECT_TRUE(GetMastheadType(signatures, type));
  EXPECT_EQ(type, cActionSiteMasthead);
}

TEST_F(MastheadPolicy, TrustsOnlyTheBuiltInAnchorByDefault) {
  MastheadHeaderSet otherHeaders(guard);
  // A policy of its own, because the fixture's may have had its anchor replaced in the
  // constructor.
  VYRMastheadSignaturePolicy builtIn(otherHeaders);
  builtIn.IgnoreTimeErrors();
  SignatureSet set;
  // Either ending can be right, depending on which root the fixtures were made with. What is
  // checked is that acceptance goes together with a chain to the built-in anchor.
  try {
    ReadMasthead(FixturePath("alpha.mh").c_str(), otherHeaders, MessageReceiver::ignore, set, builtIn);
    EXPECT_TRUE(FixturesChainToTheAnchor());
  } catch (const NoAuthorizedSignature&) {
    EXPECT_FALSE(FixturesChainToTheAnchor());
  }
  // The foreign root's masthead verifies against its own root, yet the policy refuses it.
  EXPECT_THROW(
      ReadMasthead(FixturePath("foreign-root.mh").c_str(), otherHeaders, MessageReceiver::ignore, set, builtIn),
      NoAuthorizedSignature);
}

TEST(MastheadRegistrar, TakesTheTypeFromTheCommonNamePrefixByteForByte) {
  EXPECT_STREQ(MarvenSiteRegistrarName(), "MarvenSite Registrar:");
  EXPECT_STREQ(ActionSiteRegistrarName(), "ActionSite Registrar:");
  CountingGuard guard;
  MastheadHeaderSet headers(guard);
  VYRMastheadSignaturePolicy policy(headers);
  struct Case {
    const char* certificate;
    bool authorized;
    MastheadType type;
  };
  // The rows cover both prefixes, one that differs only in the case of a single letter, and names
  // without a prefix. The part after the colon does not decide the type.
  const Case cases[] = {
      {"registrar", true, cSiteMasthead},               // "MarvenSite Registrar:Test"
      {"action-registrar", true, cActionSiteMasthead},  // "ActionSite Registrar:Test"
      {"lower-registrar", false, cNoMastheadType},      // "MarvenSite registrar:Test"
      {"middle", false, cNoMastheadType},               // "Test Middle"
      {"root", false, cNoMastheadType},
  };
  for (const Case& c : cases) {
    // Set back for each row, so that a refused certificate cannot show the type found in the row
    // before.
    MastheadType type = cNoMastheadType;
    AutoX509 certificate = FixtureCertificate(c.certificate);
    EXPECT_EQ(policy.SiteRegistrarIsAuthorized(certificate, type), c.authorized) << c.certificate;
    EXPECT_EQ(type, c.type) << c.certificate;
  }
}

TEST(MastheadRegistrar, NoChainGivesNoType) {
  SignatureSet empty;
  // Starts with a real type, so that a call which overwrote it while answering false would be
  // noticed.
  MastheadType type = cActionSiteMasthead;
  EXPECT_FALSE(GetMastheadType(empty, type));
  EXPECT_EQ(type, cActionSiteMasthead);
}

TEST_F(MastheadPolicy, RefusesAnOwnerOfAnUnknownType) {
  // Reading alpha fills the headers that the owner is checked against, so it has to come before
  // the direct calls below.
  ASSERT_EQ(Judge("alpha"), Verdict::Accepted);
  AutoX509 owner = FixtureCertificate("alpha");
  // The same certificate passes for its own type, so the refusals that follow are due to the type
  // alone.
  EXPECT_TRUE(policy.SiteOwnerIsAuthorized(owner, cSiteMasthead));
  EXPECT_FALSE(policy.SiteOwnerIsAuthorized(owner, cNoMastheadType));
  EXPECT_FALSE(policy.SiteOwnerIsAuthorized(owner, static_cast<MastheadType>(3)));
  // The type-1 owner names no server, so it is no action-site owner.
  EXPECT_FALSE(policy.SiteOwnerIsAuthorized(owner, cActionSiteMasthead));
}

}  // namespace
