// What the file-list tests share: the fixtures made by make_filelists.sh and small
// helpers to read them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ConstData.h"
#include "Platform/GuardReceiver/GuardReceiverBase.h"
#include "Platform/Masthead/MastheadHeaderSet.h"
#include "Platform/Masthead/ReadMasthead.h"
#include "Platform/Masthead/VYRMastheadSignaturePolicy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/OpenSSL/VantirCertificate.h"
#include "tests/TestSupport/WholeFiles.h"

namespace filelist_fixtures {

inline std::string FixturePath(const std::string& name) { return std::string(VYR_FILELISTS_DIR) + "/" + name; }
inline FileLocation Fixture(const std::string& name) { return FileLocation(FixturePath(name).c_str()); }

inline std::string Text(ConstData data) {
  return std::string(reinterpret_cast<const char*>(data.Start()), data.Length());
}

// Whether the fixtures hang from the built-in trust anchor (not so when the build names
// an anchor of its own, whose key the fixture script cannot have).
inline bool FixturesChainToTheAnchor() {
  std::string root;
  EXPECT_TRUE(test_support::ReadWholeFile(FixturePath("root.der"), root));
  return ConstData(root.data(), root.size()) == VantirCertificateDER();
}

// The fixture of tests that need the site's keys: the signers the masthead fixture
// authorises, read into `keys` (skipped when the fixtures cannot chain to the anchor).
class MastheadKeysTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!FixturesChainToTheAnchor()) GTEST_SKIP() << "the build's anchor has no key here";
    GuardReceiverBase guard;
    MastheadHeaderSet headers(guard);
    VYRMastheadSignaturePolicy mastheadPolicy(headers);
    mastheadPolicy.IgnoreTimeErrors();
    ReadMasthead(Fixture("masthead.mh"), headers, MessageReceiver::ignore, keys, mastheadPolicy);
    ASSERT_EQ(keys.AuthorizedCount(), 1u);
  }

  SignatureSet keys;
};

}  // namespace filelist_fixtures
