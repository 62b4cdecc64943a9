#include "Platform/FileList/FileListSignaturePolicy.h"

#include <gtest/gtest.h>

#include "Platform/FileList/ReadFileList.h"
#include "Platform/GuardReceiver/GuardReceiverBase.h"
#include "Platform/Masthead/MastheadHeaderSet.h"
#include "Platform/Masthead/ReadMasthead.h"
#include "Platform/Masthead/VYRMastheadSignaturePolicy.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"
#include "tests/Platform/FileList/FileListFixtures.h"

namespace {

using filelist_fixtures::Fixture;

enum Verdict { cAccepted, cRefused, cUnverified, cOtherFailure };

Verdict Judge(const char* fixture, const FileListSignaturePolicy& policy) {
  STDFileList list;
  try {
    ReadSTDFileList(Fixture(fixture), 0, list, policy);
    return cAccepted;
  } catch (const NoVerifiedSignature&) {
    return cUnverified;
  } catch (const NoAuthorizedSignature&) {
    return cRefused;
  } catch (...) {
    return cOtherFailure;
  }
}

class FileListSignaturePolicyTest : public filelist_fixtures::MastheadKeysTest {};

struct Case {
  const char* fixture;
  bool requireAdministrator;
  unsigned long serial;
  bool allowSerial;
  Verdict verdict;
};

TEST_F(FileListSignaturePolicyTest, ChainRules) {
  const Case cases[] = {
      // The masthead's own owner and registrar, and ones similar to them.
      {"owner.lst", false, 0, false, cAccepted},
      {"owner.lst", true, 5, true, cAccepted},               // three certificates need no administrator
      {"owner-again.lst", false, 0, false, cAccepted},       // same serial, key and gather URL
      {"owner-registrar2.lst", false, 0, false, cAccepted},  // registrar of the same name
      {"owner-registrar3.lst", false, 0, false, cRefused},   // registrar of another name
      {"impostor.lst", false, 0, false, cRefused},           // another key
      // Four certificates: an administrator below the owner.
      {"admin.lst", false, 0, false, cAccepted},
      {"admin.lst", true, 0, false, cAccepted},
      {"admin.lst", true, 5, true, cAccepted},
      {"admin-operator.lst", false, 0, false, cAccepted},
      {"admin-operator.lst", true, 0, false, cRefused},
      {"admin-operator.lst", true, 0, true, cRefused},
      {"admin-untyped.lst", true, 0, false, cAccepted},  // the master action site
      {"admin-untyped.lst", true, 5, true, cRefused},    // an operator site, not its serial
      {"admin-serial.lst", true, 7, true, cAccepted},    // the operator's own serial
      {"admin-serial.lst", true, 8, true, cRefused},
      {"admin-serial.lst", true, 7, false, cAccepted},  // untyped, no serial asked for
      {"admin-serial.lst", false, 8, true, cAccepted},
      // Five certificates, whatever the signers.
      {"deep.lst", false, 0, false, cRefused},
      {"deep.lst", true, 0, false, cRefused},
  };
  for (const Case& c : cases) {
    FileListSignaturePolicy policy(c.requireAdministrator, c.serial, c.allowSerial);
    policy.SetKeys(keys);
    EXPECT_EQ(Judge(c.fixture, policy), c.verdict)
        << c.fixture << " " << c.requireAdministrator << " " << c.serial << " " << c.allowSerial;
  }
}

TEST_F(FileListSignaturePolicyTest, NoKeysRefuseEverySigner) {
  FileListSignaturePolicy unkeyed(false, 0, false);
  EXPECT_FALSE(unkeyed.IsCertificateChainAuthorized(nullptr));
  EXPECT_NE(Judge("owner.lst", unkeyed), cAccepted);
  FileListSignaturePolicy cleared(false, 0, false);
  cleared.SetKeys(keys);
  ASSERT_EQ(Judge("owner.lst", cleared), cAccepted);
  cleared.ClearKeys();
  EXPECT_NE(Judge("owner.lst", cleared), cAccepted);
  EXPECT_FALSE(cleared.IsCertificateChainAuthorized(keys.Authorized(0)));
  // A key set without chains trusts nothing.
  SignatureSet empty;
  FileListSignaturePolicy emptyKeys(false, 0, false);
  emptyKeys.SetKeys(empty);
  EXPECT_NE(Judge("owner.lst", emptyKeys), cAccepted);
}

// Owners whose serial numbers have five DER content bytes, which SerialNumber reads as 0:
// the masthead policy would refuse them, so a policy that takes any verified chain
// collects the key set here.
class AnyVerifiedChain : public VYRMastheadSignaturePolicy {
public:
  using VYRMastheadSignaturePolicy::VYRMastheadSignaturePolicy;
  bool IsCertificateChainAuthorized(STACK_OF(X509) * chain) const override { return chain != nullptr; }
};

TEST(FileListOwnerSerialTest, OwnersAlikeButForALongSerialAreNotSimilar) {
  if (!filelist_fixtures::FixturesChainToTheAnchor()) GTEST_SKIP() << "the build's anchor has no key here";
  GuardReceiverBase guard;
  MastheadHeaderSet headers(guard);
  AnyVerifiedChain mastheadPolicy(headers);
  mastheadPolicy.IgnoreTimeErrors();
  SignatureSet keys;
  ReadMasthead(Fixture("masthead-long.mh"), headers, MessageReceiver::ignore, keys, mastheadPolicy);
  ASSERT_EQ(keys.AuthorizedCount(), 1u);
  FileListSignaturePolicy policy(false, 0, false);
  policy.SetKeys(keys);
  // Same key, gather URL and registrar; the serials 0x0102030405 and 0x0102030406.
  EXPECT_EQ(Judge("owner-long.lst", policy), cAccepted);
  EXPECT_EQ(Judge("owner-long-again.lst", policy), cRefused);
}

}  // namespace
