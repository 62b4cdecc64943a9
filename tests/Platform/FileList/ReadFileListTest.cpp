/*
 * Reads fixture files through the unsigned and the signed file-list readers and compares what
 * arrives with one expected list. ExpectMainList holds that comparison, so compressed, plain, bare
 * and signed forms are all measured against the same items and headers. Other tests pass their own
 * entry receivers to see the order of delivery, or that a failed read delivers nothing. The signed
 * tests first take their keys from the masthead fixture and then tell apart a missing verified
 * signature, an unauthorised signer and a document that is no file list.
 */
#include "Platform/FileList/ReadFileList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/FileList/FileListErrors.h"
#include "Platform/FileList/FileListMaker.h"
#include "Platform/FileList/FileListHeaderSet.h"
#include "Platform/FileList/FileListSignaturePolicy.h"
#include "Platform/GuardReceiver/GuardReceiverBase.h"
#include "Platform/Masthead/MastheadHeaderSet.h"
#include "Platform/Masthead/ReadMasthead.h"
#include "Platform/Masthead/VYRMastheadSignaturePolicy.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"
#include "tests/Platform/FileList/FileListFixtures.h"

namespace {

using filelist_fixtures::Fixture;
using filelist_fixtures::Text;

// What make_filelists.py puts in main.body: the delivered items in document order.
struct ExpectedItem {
  const char* name;
  const char* url;
  unsigned long size;
  // Whether the item must carry the digest cDigestHex; if not, its digest must be empty.
  bool digest;
};
// Items with unusable names are in the source but not here, since the reader drops them. An
// unreadable size or an overlong digest does not cost the item, only that value.
const ExpectedItem cExpected[] = {
    {"a.slf", "http://127.0.0.1/files/sub%2Fdir/a.slf", 10, true},
    {"a b", "http://127.0.0.1/files/a%20b", 0, true},  // "12x" is no number
    {"plain", "http://127.0.0.1/files/plain", 10, false},
    {"hash", "http://127.0.0.1/files/hash", 10, true},
    {"lower", "http://127.0.0.1/files/lower", 10, true},
    {"long-digest", "http://127.0.0.1/files/long-digest", 10, false},  // 40 bytes
};
const char cDigestHex[] = "7864407d85c8cf2edd6bb9f0cd0491090424153f";
// In seconds; the comparison multiplies by 1000000 because Instant is built from microseconds.
constexpr int64_t cModified = 1709644029;  // Tue, 05 Mar 2024 13:07:09 +0000

// Writes two lowercase digits for each byte, high half first: 0x78 becomes "78". No bytes give an
// empty string, which is how a missing digest is compared.
std::string Hex(ConstData bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char* p = bytes.Start(); p != bytes.End(); ++p) {
    out += digits[*p >> 4];
    out += digits[*p & 15];
  }
  return out;
}

// Callers must have read the list with site version 8, since the difference URL checked at the end
// depends on it.
void ExpectMainList(const STDFileList& list, const std::string& what) {
  // The count is asserted first, so that a short list ends the comparison before it is indexed
  // past its end.
  ASSERT_EQ(list.Count(), std::size(cExpected)) << what;
  for (size_t i = 0; i < std::size(cExpected); ++i) {
    const ExpectedItem& e = cExpected[i];
    const STDFileItem& item = list[i];
    EXPECT_EQ(Text(item.Name()), e.name) << what;
    EXPECT_EQ(Text(item.GetURL().TextWithFragment()), e.url) << what;
    EXPECT_EQ(item.Size(), e.size) << what << " " << e.name;
    EXPECT_EQ(Hex(item.Digest().Bytes()), e.digest ? cDigestHex : "") << what << " " << e.name;
    EXPECT_EQ(item.ModificationTime(), Instant(cModified * 1000000)) << what << " " << e.name;
  }
  EXPECT_EQ(list.Version(), 10u) << what;
  EXPECT_EQ(Text(list.FullSiteURL().TextWithFragment()), "http://127.0.0.1/full.arc") << what;
  EXPECT_EQ(list.FullSiteURLSize(), 1234u) << what;
  EXPECT_EQ(list.UniqueId(), 77u) << what;
  // The list is version 10 with flags "0101"; the second flag stands for version 8 and is set.
  EXPECT_EQ(Text(list.DiffURL().TextWithFragment()), "diff-8") << what;
}

// A small container whose content runs on in zero bytes after the list: read whole
// below the cap; past it the read stops as a format failure, and the plain-text retry
// finds no list in the container's bytes.
TEST(ReadFileListTest, ContentPastTheInflatedCapIsRefused) {
  constexpr uint64_t cMiB = uint64_t{1} << 20;
  // If the cap moved out of this range, the two fixtures would no longer test its two sides, so
  // the build stops instead.
  static_assert(cFileListMaxInflatedBytes > 2 * cMiB && cFileListMaxInflatedBytes < 300 * cMiB,
                "the fixtures lie on either side of the cap");
  STDFileList list;
  ReadSTDFileList(Fixture("padded-1.clst"), 8, list);
  ExpectMainList(list, "padded-1.clst");
  EXPECT_THROW(ReadSTDFileList(Fixture("padded-300.clst"), 8, list), NotAFileList);
  FileListHeaderSet headers;
  STDFileList entries;
  // The same refusal through the reader that delivers to a receiver; entries read before the cap
  // was reached must not show up in it.
  EXPECT_THROW(ReadFileList(Fixture("padded-300.clst"), headers, entries), NotAFileList);
  EXPECT_EQ(entries.Count(), 0u);
}

// Every form of the same list: compressed or plain, bare or signed.
TEST(ReadFileListTest, UnsignedReaderGivesTheSameListFromEveryForm) {
  for (const char* name : {"main.clst", "main.body", "owner.lst", "owner.txt"}) {
    STDFileList list;
    // Set beforehand to show that the read replaces it: the unsigned reader must leave 0.
    list.SetHashAlgorithm(cHashSHA1);  // a fresh list: whatever was there goes
    ReadSTDFileList(Fixture(name), 8, list);
    ExpectMainList(list, name);
    EXPECT_EQ(list.HashAlgorithm(), 0u) << name;
  }
}

TEST(ReadFileListTest, ReaderFeedsHeadersAndEntriesInOrder) {
  struct Entries : FileListEntryReceiver {
    std::vector<std::string> names;
    void ReceiveFileListEntry(const STDFileItem& item) override { names.push_back(Text(item.Name())); }
  } entries;
  FileListHeaderSet headers;
  // Static, so the trace lambda can reach it without a capture. It therefore outlives the test
  // body and is cleared before use.
  static std::vector<std::string> traced;
  traced.clear();
  FileListEntryMaker::trace = [](const char* text) { traced.push_back(text); };
  ReadFileList(Fixture("main.clst"), headers, entries);
  // The hook is shared by all reads, so it is taken off before later ones add to the list.
  FileListEntryMaker::trace = nullptr;
  EXPECT_EQ(entries.names, (std::vector<std::string>{"a.slf", "a b", "plain", "hash", "lower", "long-digest"}));
  // The names no folder may hold are traced as they are dropped.
  const std::string dropped = "File list item with an unusable name dropped: ";
  // The names are traced as written in the file, escapes included: "x%2F" is dropped for the slash
  // it decodes to.
  EXPECT_EQ(traced, (std::vector<std::string>{dropped + "..", dropped + "%2E%2E", dropped + "x%2F", dropped + "a%5Cb",
                                              dropped + "a%00b"}));
  EXPECT_EQ(headers.Version(), 10u);
  EXPECT_EQ(Text(headers.SiteDifferenceList()), "0101");
  EXPECT_EQ(Text(headers.SiteDifferenceBaseURL()), "diff-");
}

// The broken container's first entries are dropped with it; its bytes as plain text are
// no file list.
TEST(ReadFileListTest, BrokenContainerDeliversNothing) {
  struct Entries : FileListEntryReceiver {
    int count = 0;
    void ReceiveFileListEntry(const STDFileItem&) override { ++count; }
  } entries;
  FileListHeaderSet headers;
  EXPECT_THROW(ReadFileList(Fixture("truncated.clst"), headers, entries), NotAFileList);
  // Entries must be held back until the container has proved whole, otherwise those ahead of the
  // break would be counted here.
  EXPECT_EQ(entries.count, 0);
}

TEST(ReadFileListTest, OtherDocumentsAreNoFileList) {
  // Covers another content type and none at all, each compressed and plain, then a signed document
  // and a masthead.
  for (const char* name :
       {"text-plain.clst", "text-plain.body", "no-type.clst", "no-type.body", "signed-text-plain.txt", "masthead.mh"}) {
    STDFileList list;
    EXPECT_THROW(ReadSTDFileList(Fixture(name), 0, list), NotAFileList) << name;
  }
}

TEST(ReadFileListTest, BadDateEndsTheReadAndMissingFileFails) {
  STDFileList list;
  EXPECT_ANY_THROW(ReadSTDFileList(Fixture("bad-date.clst"), 0, list));
  EXPECT_ANY_THROW(ReadSTDFileList(Fixture("no-such-file"), 0, list));
}

class SignedFileListTest : public filelist_fixtures::MastheadKeysTest {};

TEST_F(SignedFileListTest, SignedReaderChecksTheSignerAndTakesTheDigestKinds) {
  for (const char* name : {"owner.lst", "owner.txt"}) {
    FileListSignaturePolicy policy(false, 0, false);
    policy.SetKeys(keys);
    STDFileList list;
    ReadSTDFileList(Fixture(name), 8, list, policy);
    ExpectMainList(list, name);
    // Here the signed reader differs from the unsigned one, which leaves 0 for these same files.
    EXPECT_EQ(list.HashAlgorithm(), cHashSHA1) << name;
  }
}

TEST_F(SignedFileListTest, UnsignedTamperedOrForeignListsAreRefused) {
  FileListSignaturePolicy policy(false, 0, false);
  policy.SetKeys(keys);
  STDFileList list;
  EXPECT_THROW(ReadSTDFileList(Fixture("main.clst"), 0, list, policy), NoVerifiedSignature);
  EXPECT_THROW(ReadSTDFileList(Fixture("tampered.txt"), 0, list, policy), NoVerifiedSignature);
  // This one fails by its content type, not by its signature, so the error is the same as from the
  // unsigned reader.
  EXPECT_THROW(ReadSTDFileList(Fixture("signed-text-plain.txt"), 0, list, policy), NotAFileList);
  EXPECT_THROW(ReadSTDFileList(Fixture("impostor.lst"), 0, list, policy), NoAuthorizedSignature);
}

// ValidFileList answers false where the readers throw, even for a file that does not exist.
TEST_F(SignedFileListTest, ValidFileListJudgesAStoredListAgainstTheMasthead) {
  const FileLocation masthead = Fixture("masthead.mh");
  EXPECT_TRUE(ValidFileList(masthead, Fixture("owner.lst")));
  EXPECT_TRUE(ValidFileList(masthead, Fixture("admin.txt")));
  EXPECT_TRUE(ValidFileList(masthead, Fixture("admin-untyped.lst")));  // no serial asked for
  // The policy tests accept this list when no administrator is required, so its refusal here shows
  // that ValidFileList requires one.
  EXPECT_FALSE(ValidFileList(masthead, Fixture("admin-operator.lst")));
  EXPECT_FALSE(ValidFileList(masthead, Fixture("impostor.lst")));
  EXPECT_FALSE(ValidFileList(masthead, Fixture("main.clst")));
  EXPECT_FALSE(ValidFileList(masthead, Fixture("no-such-file")));
  // The list is valid in itself; it fails because the file given as masthead is not one.
  EXPECT_FALSE(ValidFileList(Fixture("owner.lst"), Fixture("owner.lst")));  // no masthead
}

}  // namespace
