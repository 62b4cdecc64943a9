// The archive unpackers of a gather, over archives that make_archive.py packs with
// Python's zlib and lists whose digests sha1sum computes, and the archive routes over
// the gather server. What lands in the stage folder is judged by sha1sum listings, and
// file times by stat.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "Platform/Compression/CompressionErrors.h"
#include "Platform/Gather/Gather.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/GatherSite.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using peer_process::RunCapture;
using peer_process::RunCaptureWithStatus;
using peer_process::RunPeerOnBytes;
using peer_process::ShellQuote;

// The list's time of every item, and a record date far from it.
constexpr int64_t cItemSeconds = 1600000000;
constexpr const char* cRecordDate = "Tue, 05 Mar 2024 13:07:09 +0000";

// sha1sum prints the digest before the name, and a SHA-1 digest is 40 hex digits long.
std::string Sha1Hex(const std::string& bytes) { return RunPeerOnBytes("sha1sum", bytes).substr(0, 40); }

// Turns each pair of hex digits into one byte, so "7864" gives the two bytes 0x78 and 0x64. An odd
// last digit is ignored.
OpenSSLHashValue DigestOfHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return OpenSSLHashValue(ConstData(bytes.data(), bytes.size()));
}

// "sha1  ./name" lines of every file below the folder, sorted by name.
std::string Listing(const std::string& folder) {
  // Changing into the folder first makes the names relative, so they match what Line builds. The C
  // locale fixes the order whatever the machine's settings, -d keeps names with blanks whole, and
  // -r stops sha1sum from running on an empty folder, where it would otherwise hash its standard
  // input.
  return RunCapture("cd " + ShellQuote(folder) + " && find . -type f | LC_ALL=C sort | xargs -r -d '\\n' sha1sum");
}

// The bytes this process has handed to write calls so far, as the kernel counts them.
uint64_t WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string field;
  uint64_t value = 0;
  // The file holds pairs of a field name and a number, read until wchar turns up. Falling out of
  // the loop records a test failure, so the 0 returned then is not taken for a real count.
  while (io >> field >> value)
    if (field == "wchar:") return value;
  ADD_FAILURE() << "no wchar in /proc/self/io";
  return 0;
}

// Gives each test a site named "arc", a Gather working on it and an empty list set to SHA-1. A
// test lists the items it expects, packs an archive with Archive, runs an unpacker, and compares
// Listing of the stage folder with the Line texts of the files that should be there, put together
// in name order.
class GatherArchiveTest : public test_support::ContentStoreTest {
protected:
  void SetUp() override {
    ContentStoreTest::SetUp();
    site = MakeSite("arc");
    ASSERT_NE(site, nullptr);
    gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site);
    stage = site->gatherFolder.FullPathName();
    list.SetHashAlgorithm(cHashSHA1);
  }
  // The gather was built on the site, so it is destroyed before the base class takes down what
  // lies beneath it.
  void TearDown() override {
    gather.reset();
    ContentStoreTest::TearDown();
  }

  // Packs the make_archive.py description into a file outside the data folder.
  FileLocation Archive(const std::string& description) {
    // Both names are fixed, so each call replaces the archive of the call before; a test can't
    // hold two different archives at once.
    const std::string in = root + "/archive.json", out = root + "/archive.arc";
    EXPECT_TRUE(test_support::WriteWholeFile(in, description));
    const std::string script = std::string(VYR_SOURCE_DIR) + "/tests/Platform/Gather/make_archive.py";
    EXPECT_EQ(RunCaptureWithStatus(std::string(VYR_PYTHON) + " " + ShellQuote(script) + " " + ShellQuote(in) + " " +
                                   ShellQuote(out))
                  .status,
              0);
    return FileLocation(out.c_str());
  }

  // Size and digest are both worked out from the content, so a record with the same bytes matches
  // its item and another content fails on at least one of them.
  void List(const std::string& name, const std::string& content) {
    ListWithDigest(name, content.size(), Sha1Hex(content));
  }
  // Takes size and digest separately, so that a test can list an item that has no digest or whose
  // digest is known beforehand. An empty sha1Hex gives an item without a digest.
  void ListWithDigest(const std::string& name, size_t size, const std::string& sha1Hex) {
    list.AddItem(STDFileItem(URL(ConstData("http://127.0.0.1/arc/file")), ConstData(name.data(), name.size()),
                             Instant(cItemSeconds * 1000000), static_cast<unsigned long>(size),
                             sha1Hex.empty() ? OpenSSLHashValue() : DigestOfHex(sha1Hex)));
  }

  static std::string Line(const std::string& name, const std::string& content) {
    return Sha1Hex(content) + "  ./" + name + "\n";
  }
  std::string SiteFile(const std::string& name) const { return SiteFolder(site) + "/" + name; }

  Site* site = nullptr;
  std::unique_ptr<Gather> gather;
  std::string stage;
  STDFileList list;
};

TEST_F(GatherArchiveTest, EndRecordAloneIsAnEmptyArchive) {
  // The CRC-32 of "_" and a zero byte, as the format's definition gives it.
  gather->ExtractFiles(Archive(R"({"records": [], "crc": 332943861})"), list);
  EXPECT_EQ(Listing(stage), "");
  gather->ExtractFiles(Archive(R"({"records": [], "crc": 332943861, "stored": true})"), list);
  // One more than the right CRC: the check applies even when there are no records.
  EXPECT_THROW(gather->ExtractFiles(Archive(R"({"records": [], "crc": 332943862})"), list), FormatError);
}

// Two records survive: a.slf, and x.slf, whose folders are cut off at both kinds of slash. The
// others each fail in one way. The __DIF_ record is not treated as a difference by this unpacker,
// "bravo" has the length of "other" but another digest, c.slf is listed without a digest to check
// against, and unlisted.slf has no item, although its bytes equal those of a.slf.
TEST_F(GatherArchiveTest, FullArchiveKeepsOnlyRecordsMatchingTheirItems) {
  List("a.slf", "alpha");
  List("x.slf", "xray");
  List("b.slf", "other");
  ListWithDigest("c.slf", 5, "");
  // A name that merely starts with a.slf; it has no record of its own, so no such file may appear.
  List("a.slfx", "alpha");
  const std::string records = std::string(R"({"records": [
    {"name": "a.slf", "date": ")") +
                              cRecordDate + R"(", "data": "alpha"},
    {"name": "dir/sub\\x.slf", "data": "xray"},
    {"name": "__DIF_a.slf", "ops": [["skip", 0], ["insert", "alpha"]]},
    {"name": "b.slf", "data": "bravo"},
    {"name": "c.slf", "data": "charl"},
    {"name": "unlisted.slf", "data": "alpha"}]})";
  gather->ExtractFiles(Archive(records), list);
  EXPECT_EQ(Listing(stage), Line("a.slf", "alpha") + Line("x.slf", "xray"));
  // The list's time, not the record's.
  EXPECT_EQ(RunCapture("stat -c %Y " + ShellQuote(stage + "/a.slf")), std::to_string(cItemSeconds) + "\n");
  EXPECT_EQ(RunCapture("stat -c %Y " + ShellQuote(stage + "/x.slf")), std::to_string(cItemSeconds) + "\n");
}

TEST_F(GatherArchiveTest, ListWithoutSha1KeepsNothing) {
  List("a.slf", "alpha");
  // The item still carries the right SHA-1 digest and size, so the list's algorithm alone makes
  // the record go.
  list.SetHashAlgorithm(cHashMD5);
  gather->ExtractFiles(Archive(R"({"records": [{"name": "a.slf", "data": "alpha"}]})"), list);
  EXPECT_EQ(Listing(stage), "");
}

TEST_F(GatherArchiveTest, DifferenceRecordPatchesTheSiteFile) {
  // The first digit of an operation byte selects the operation and the second says how many length
  // bytes follow. 21 05 skips five bytes of the old file, 41 03 copies the next three, "567", and
  // 11 02 inserts the two bytes 78 79, "xy". The result is "567xy", five bytes long as listed.
  ASSERT_TRUE(test_support::WriteWholeFile(SiteFile("a.slf"), "0123456789"));
  ASSERT_EQ(Sha1Hex("567xy"), "7864407d85c8cf2edd6bb9f0cd0491090424153f");
  ListWithDigest("a.slf", 5, "7864407d85c8cf2edd6bb9f0cd0491090424153f");
  List("n.slf", "new");
  gather->ApplyDiffFile(Archive(R"({"records": [
      {"name": "__DIF_a.slf", "ops": [["raw_hex", "2105"], ["raw_hex", "4103"], ["raw_hex", "1102"], ["raw_hex", "7879"]]},
      {"name": "n.slf", "data": "new"}], "stored": true})"),
                        site->siteFolder, list);
  EXPECT_EQ(Listing(stage), Line("a.slf", "567xy") + Line("n.slf", "new"));
  // The old file is only read; the patched one goes to the stage folder.
  EXPECT_EQ(test_support::ReadWholeFile(SiteFile("a.slf")), "0123456789");
  EXPECT_EQ(RunCapture("stat -c %Y " + ShellQuote(stage + "/a.slf")), std::to_string(cItemSeconds) + "\n");
}

// Each broken difference record is dropped alone: the record after it is still read.
TEST_F(GatherArchiveTest, BrokenDifferenceRecordFailsOnlyItself) {
  ASSERT_TRUE(test_support::WriteWholeFile(SiteFile("a.slf"), "0123456789"));
  ListWithDigest("a.slf", 5, "7864407d85c8cf2edd6bb9f0cd0491090424153f");
  List("z.slf", "zulu");
  // Most of these are the working record of the test above with one number spoilt. 11 09 announces
  // nine bytes where two are left, and 14 01 announces four length bytes where one is left. With
  // an old file of ten bytes, 21 0b skips eleven, and 41 06 after a skip of five asks for six
  // where five remain.
  struct Case {
    const char* what;
    const char* name;
    const char* ops;  // hex of the record's data
  } cases[] = {
      {"five length bytes", "__dif_a.slf", "150100000000"},
      {"no length bytes", "__dif_a.slf", "10"},
      {"unknown operation", "__dif_a.slf", "3101"},
      {"count above the limit", "__dif_a.slf", "1400000080"},
      {"insert past the record", "__dif_a.slf", "2105410311097879"},
      {"length bytes past the record", "__dif_a.slf", "210541031401"},
      {"skip past the old file", "__dif_a.slf", "210b"},
      {"copy past the old file", "__dif_a.slf", "2105410611027879"},
      {"missing old file", "__dif_gone.slf", "1102787a"},
  };
  // The operations for gone.slf insert just "xz", which would match this item in size and digest.
  // The absent old file is therefore the one reason left to drop the record.
  ListWithDigest("gone.slf", 2, Sha1Hex("xz"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The star stands outside the quotes so that the shell expands it. Emptying the folder makes
    // sure that the z.slf found below was unpacked in this round.
    RunCapture("rm -f " + ShellQuote(stage) + "/*");
    gather->ApplyDiffFile(Archive(std::string(R"({"records": [{"name": ")") + c.name + R"(", "data_hex": ")" + c.ops +
                                  R"("}, {"name": "z.slf", "data": "zulu"}]})"),
                          site->siteFolder, list);
    EXPECT_EQ(Listing(stage), Line("z.slf", "zulu"));
  }
}

TEST_F(GatherArchiveTest, UnsafeRecordNamesChangeNothing) {
  // A known content under the temporary archive's name: if a record replaced it, its digest in the
  // listing would change.
  ASSERT_TRUE(test_support::WriteWholeFile(stage + "/" + Gather::cTempUpdateFilename, "kept"));
  // These names are listed with the size and digest of "evil", so the content check would let the
  // records through and it is left to the name check to refuse them.
  for (const char* name : {"..", ".", "__TempUpdateFilename", "__x", "a/../..", "dir/"})
    ListWithDigest(name, 4, Sha1Hex("evil"));
  List("z.slf", "zulu");
  struct Case {
    const char* what;
    const char* record;
  } cases[] = {
      {"parent", R"({"name": "..", "data": "evil"})"},
      {"self", R"({"name": ".", "data": "evil"})"},
      {"empty", R"({"name": "", "name_bytes": "00", "data": "evil"})"},
      {"cut to nothing", R"({"name": "dir/", "data": "evil"})"},
      {"cut to parent", R"({"name": "a/../..", "data": "evil"})"},
      {"the temporary archive", R"({"name": "__TempUpdateFilename", "data": "evil"})"},
      {"reserved", R"({"name": "__x", "data": "evil"})"},
      {"reserved after the difference prefix", R"({"name": "__dif___x", "data": "evil"})"},
  };
  // The listing covers the whole data folder and not just the stage folder, so a file written
  // through ".." into a folder above the stage shows up as well.
  const std::string before = Listing(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileLocation archive =
        Archive(std::string(R"({"records": [)") + c.record + R"(, {"name": "z.slf", "data": "zulu"}]})");
    // Both unpackers get the same archive, since each has to refuse the name by itself. The z.slf
    // record behind it shows that reading went on.
    gather->ApplyDiffFile(archive, site->siteFolder, list);
    gather->ExtractFiles(archive, list);
    std::string after = Listing(data);
    const std::string added = Sha1Hex("zulu") + "  ./arc/__Local/Get/z.slf\n";
    const size_t at = after.find(added);
    ASSERT_NE(at, std::string::npos) << after;
    // With the one expected line taken out, the rest must equal the listing from before, which
    // rules out added, changed and removed files alike.
    EXPECT_EQ(after.erase(at, added.size()), before);
    // Removes z.slf alone, because the file prepared under the temporary name has to last through
    // all the rounds.
    RunCapture("rm -f " + ShellQuote(stage + "/z.slf"));
  }
}

// Damage in the record fields or the container ends the unpacking; what was kept
// before stays.
TEST_F(GatherArchiveTest, DamagedArchiveKeepsEarlierRecords) {
  List("a.slf", "alpha");
  List("z.slf", "zulu");
  const std::string good = R"({"name": "a.slf", "data": "alpha"})";
  struct Case {
    const char* what;
    std::string description;
    // True where the damage lies behind the last record, so z.slf has been kept by the time it is
    // noticed. False where it lies before or inside the z.slf record, as with a length of 99 over
    // four bytes of data.
    bool laterKept;
  } cases[] = {
      {"wrong CRC", R"({"crc": 1, "records": [)" + good + R"(, {"name": "z.slf", "data": "zulu"}]})", true},
      {"content after the end",
       R"({"tail_hex": "00", "records": [)" + good + R"(, {"name": "z.slf", "data": "zulu"}]})", true},
      {"no end record", R"({"end": false, "records": [)" + good + R"(, {"name": "z.slf", "data": "zulu"}]})", true},
      {"bad marker",
       R"({"records": [)" + good + R"(, {"name": "y", "marker": "-"}, {"name": "z.slf", "data": "zulu"}]})", false},
      {"date length 0",
       R"({"records": [)" + good + R"(, {"name": "y", "date": ""}, {"name": "z.slf", "data": "zulu"}]})", false},
      {"length past the archive", R"({"records": [)" + good + R"(, {"name": "z.slf", "data": "zulu", "length": 99}]})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunCapture("rm -f " + ShellQuote(stage) + "/*");
    EXPECT_THROW(gather->ExtractFiles(Archive(c.description), list), FormatError);
    EXPECT_EQ(Listing(stage), Line("a.slf", "alpha") + (c.laterKept ? Line("z.slf", "zulu") : ""));
  }
}

TEST_F(GatherArchiveTest, UnreadableRecordDateEndsTheUnpacking) {
  List("a.slf", "alpha");
  List("z.slf", "zulu");
  // The date must be readable even though a kept file gets its time from the list. The test asks
  // for an exception of any type, and a.slf, unpacked before it, stays.
  EXPECT_ANY_THROW(gather->ExtractFiles(Archive(R"({"records": [{"name": "a.slf", "data": "alpha"},
      {"name": "z.slf", "date": "not a date", "data": "zulu"}]})"),
                                        list));
  EXPECT_EQ(Listing(stage), Line("a.slf", "alpha"));
}

// A record that cannot match its item costs the disk nothing: complete content of
// another length than the item's is read past unwritten, and a difference whose output
// outgrows its item stops there and goes. The process writes far fewer bytes than such
// a record holds, and the record after it is still kept.
TEST_F(GatherArchiveTest, RecordsThatCannotFitTheirItemAreNotWritten) {
  // 8 MiB, or 8388608 bytes, far above what the test writes for its small files, so that writing
  // such a record out would stand out in the byte count.
  constexpr size_t cLarge = size_t{8} << 20;
  ASSERT_TRUE(test_support::WriteWholeFile(SiteFile("d.slf"), "0123456789"));
  List("a.slf", "alpha");
  ListWithDigest("d.slf", 5, "7864407d85c8cf2edd6bb9f0cd0491090424153f");  // "567xy"
  List("z.slf", "zulu");
  // The long record starts with the hex of "alpha", the item's full content, followed by 8 MiB of
  // zero bytes written as two hex digits each, so only its length gives it away. The short one has
  // four bytes for an item of five. The differences would produce 8 MiB and ten bytes for an item
  // of five.
  struct Case {
    const char* what;
    std::string record;
    bool differenceOnly;
  } cases[] = {
      {"complete content longer than its item",
       R"({"name": "a.slf", "data_hex": "616c706861)" + std::string(2 * cLarge, '0') + "\"}", false},
      {"complete content shorter than its item", R"({"name": "a.slf", "data": "alph"})", false},
      {"a difference inserting past its item",
       R"({"name": "__dif_d.slf", "ops": [["skip", 5], ["insert", ")" + std::string(cLarge, 'x') + "\"]]}", true},
      {"a difference copying past its item", R"({"name": "__dif_d.slf", "ops": [["copy", 10]]})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileLocation archive = Archive(R"({"records": [)" + c.record + R"(, {"name": "z.slf", "data": "zulu"}]})");
    for (bool difference : {true, false}) {
      // The full-site unpacker does not apply difference records, so those cases would show
      // nothing there about output that outgrows its item.
      if (!difference && c.differenceOnly) continue;
      RunCapture("rm -f " + ShellQuote(stage) + "/*");
      // Taken after Archive has returned, because writing the large description file would
      // otherwise count as well.
      const uint64_t before = WrittenBytes();
      if (difference)
        gather->ApplyDiffFile(archive, site->siteFolder, list);
      else
        gather->ExtractFiles(archive, list);
      // The limit is 1 MiB, an eighth of the large record: room enough for z.slf and other small
      // writes, but not for the record's content.
      EXPECT_LT(WrittenBytes() - before, cLarge / 8) << (difference ? "difference" : "full-site") << " unpacker";
      EXPECT_EQ(Listing(stage), Line("z.slf", "zulu"));
    }
  }
}

TEST_F(GatherArchiveTest, ArchiveCutShortIsUnexpectedEnd) {
  List("a.slf", "alpha");
  // Here not even a.slf is kept, unlike with the damaged archives above, whose first record could
  // be read in full.
  EXPECT_THROW(gather->ExtractFiles(Archive(R"({"records": [{"name": "a.slf", "data": "alpha"}], "cut": 20})"), list),
               UnexpectedEndOfCompressedFile);
  EXPECT_EQ(Listing(stage), "");
}

// The archive routes over the gather server, with lists made from what the publisher
// reports.
class GatherArchiveRouteTest : public test_support::GatherSiteTest {
protected:
  // Publishes the scenario and fills the list with the names, sizes and digests the publisher
  // reports. Each test calls it first, because site and gather are null until then. The list gets
  // an archive URL only where the publisher reports one.
  void Start(const std::string& scenario) {
    site = PublishGatherSite("arc", scenario, &published);
    ASSERT_NE(site, nullptr);
    gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site);
    stage = site->gatherFolder.FullPathName();
    list.SetHashAlgorithm(cHashSHA1);
    for (const auto& file : published.files) {
      std::string sha1 = file.second.sha1;
      std::string bytes;
      for (size_t i = 0; i + 1 < sha1.size(); i += 2)
        bytes += static_cast<char>(std::stoi(sha1.substr(i, 2), nullptr, 16));
      list.AddItem(STDFileItem(URL(ConstData("http://127.0.0.1/arc/file")), ConstData(file.first.c_str()),
                               Instant(cItemSeconds * 1000000), file.second.size,
                               OpenSSLHashValue(ConstData(bytes.data(), bytes.size()))));
    }
    if (!published.fullURL.empty()) list.SetFullSiteURL(URL(ConstData(published.fullURL.c_str())));
    if (!published.diffURL.empty()) list.SetDiffURL(URL(ConstData(published.diffURL.c_str())));
  }
  void TearDown() override {
    gather.reset();
    GatherSiteTest::TearDown();
  }
  std::string Logged() const { return RunCapture("cat " + ShellQuote(data) + "/__Global/Logs/*.log"); }
  // Goes by the content, so an empty file counts as gone.
  bool TemporaryArchiveStays() const {
    return !test_support::ReadWholeFile(stage + "/" + Gather::cTempUpdateFilename).empty();
  }
  // Takes the digest itself, where the other fixture's Line takes the content, because the
  // publisher already reports digests.
  static std::string Line(const std::string& name, const std::string& sha1) { return sha1 + "  ./" + name + "\n"; }

  Site* site = nullptr;
  test_support::PublishedSite published;
  std::unique_ptr<Gather> gather;
  std::string stage;
  STDFileList list;
};

TEST_F(GatherArchiveRouteTest, FullRouteFetchesAndUnpacks) {
  Start(R"({"version": 2, "files": [{"name": "a.slf", "text": "alpha"}, {"name": "b.slf", "text": "bravo"}],
            "full": true})");
  EXPECT_EQ(gather->SyncSiteFull(list, Gather::cAgentName).Code(), cTransportSuccess);
  EXPECT_EQ(Listing(stage),
            Line("a.slf", published.File("a.slf")->sha1) + Line("b.slf", published.File("b.slf")->sha1));
  EXPECT_NE(Logged().find("Download '" + published.fullURL + "'"), std::string::npos) << Logged();
  ASSERT_FALSE(server.Requests().empty());
  // The archive is the last thing asked of the server, so no requests for single files followed
  // it.
  EXPECT_EQ(server.Requests().back().rfind("GET /files/arc/full.arc ", 0), 0u) << server.Requests().back();
}

TEST_F(GatherArchiveRouteTest, DifferenceRouteFetchesAndPatches) {
  Start(R"({"version": 3, "files": [{"name": "a.slf", "text": "567xy"}],
            "diff": {"from": 2, "records": [{"name": "__DIF_a.slf", "ops": [["skip", 5], ["copy", 3], ["insert", "xy"]]}]}})");
  // The site's folder is known only after Start. From these ten bytes the record skips five,
  // copies "567" and adds "xy".
  ASSERT_TRUE(test_support::WriteWholeFile(SiteFolder(site) + "/a.slf", "0123456789"));
  EXPECT_EQ(gather->SyncSiteDiff(list, Gather::cAgentName).Code(), cTransportSuccess);
  EXPECT_EQ(Listing(stage), Line("a.slf", "7864407d85c8cf2edd6bb9f0cd0491090424153f"));
}

// The transport answers an HTTP failure (404 here) as a general failure.
TEST_F(GatherArchiveRouteTest, MissingArchiveIsAFailedDownload) {
  Start(R"({"files": [{"name": "a.slf", "text": "alpha"}], "full": true})");
  server.Control(R"({"missing": ["/files/arc/full.arc"]})");
  EXPECT_EQ(gather->SyncSiteFull(list, Gather::cAgentName).Code(), cTransportGeneralFailure);
  EXPECT_NE(Logged().find("Failed downloading '" + published.fullURL + "'"), std::string::npos) << Logged();
  // The failure message has "downloading '" in it, which this text does not match, so the check
  // finds success messages only.
  EXPECT_EQ(Logged().find("Download '"), std::string::npos) << Logged();
  // Looks for a.slf alone and leaves open whether something else lies in the stage folder.
  EXPECT_EQ(Listing(stage).find("a.slf"), std::string::npos);
}

// A damaged archive is still a successful download: the files come one by one then.
// The full archive stays for the stage folder's clean-up; a difference archive goes.
TEST_F(GatherArchiveRouteTest, DamagedArchiveIsAbsorbed) {
  Start(R"({"files": [{"name": "a.slf", "text": "alpha"}], "full": {"crc": 1},
            "diff": {"from": 1, "records": [{"name": "a.slf", "data": "alpha"}], "crc": 1}})");
  EXPECT_EQ(gather->SyncSiteFull(list, Gather::cAgentName).Code(), cTransportSuccess);
  // Has to be checked before the difference route runs, as that route removes the archive under
  // the same temporary name.
  EXPECT_TRUE(TemporaryArchiveStays());
  EXPECT_EQ(gather->SyncSiteDiff(list, Gather::cAgentName).Code(), cTransportSuccess);
  EXPECT_FALSE(TemporaryArchiveStays());
  // Both archives gave a.slf before their bad end.
  EXPECT_EQ(Listing(stage), Line("a.slf", published.File("a.slf")->sha1));
}

}  // namespace
