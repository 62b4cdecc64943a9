// The masthead object loaded from the masthead files of make_mastheads.sh: its fields,
// its failures, the relevance clauses of authorised mastheads only, and the parts read
// back out of the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "Platform/Masthead/Masthead.h"
#include "Platform/Masthead/MastheadErrors.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"
#include "tests/Platform/Masthead/MastheadFixtures.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using masthead_fixtures::CountingGuard;
using masthead_fixtures::FixturePath;
using masthead_fixtures::ReadFixture;

// Turns the field into a plain std::string, so that gtest compares it by content and prints both
// sides when a check fails.
std::string Text(const Stringy& text) { return MakeString(text); }
// Keeps the fragment, without which the "#fragment" and "#f" checks in MastheadEditing would
// compare a shortened URL.
std::string Text(const URL& url) { return MakeString(url.TextWithFragment()); }

FileLocation Fixture(const std::string& name) { return FileLocation(FixturePath(name).c_str()); }

// gtest builds a new object of this class for each test, so the guard's counts and the masthead's
// fields start fresh. Tests that need a second masthead, or one per case, make it locally.
class LoadedMasthead : public test_support::ScratchFolderTest {
protected:
  // A skip raised in SetUp keeps the test body from running. Load takes no policy, so the
  // fixtures' own root cannot be trusted in the anchor's place, as MastheadPolicy does in the
  // signature policy tests.
  void SetUp() override { SKIP_UNLESS_FIXTURES_CHAIN_TO_THE_ANCHOR(); }

  // Takes the name without its extension and passes one file for both file arguments. An exception
  // is not caught here, so a refused masthead fails a test that expected it to load.
  void Load(const std::string& name) { masthead.Load(Fixture(name + ".mh"), Fixture(name + ".mh"), guard); }

  CountingGuard guard;
  Masthead masthead;
};

TEST_F(LoadedMasthead, StoresEveryFieldOfASiteMasthead) {
  Load("alpha");
  EXPECT_EQ(Text(masthead.organizationCommonName), "Org Common");
  EXPECT_EQ(Text(masthead.organization), "Org");
  EXPECT_EQ(Text(masthead.from), "Site Owner <owner@127.0.0.1>");
  EXPECT_EQ(Text(masthead.signerCommonName), "Alpha");
  EXPECT_EQ(Text(masthead.subject), "The Alpha site");
  EXPECT_EQ(Text(masthead.webPage), "http://127.0.0.1/web");
  EXPECT_EQ(Text(masthead.bulletinBoard), "bbs text");
  EXPECT_EQ(Text(masthead.siteLocation), "http://127.0.0.1/location");
  EXPECT_EQ(Text(masthead.gatherURL), "http://127.0.0.1/a");
  EXPECT_EQ(Text(masthead.siteName), "Alpha");
  // 1209600 seconds are 14 days of 86400 seconds, which cannot be mistaken for the one day that
  // the action masthead and Reset give.
  EXPECT_EQ(masthead.updateFrequency, TimeInterval::Second() * 1209600);
  EXPECT_EQ(Text(masthead.codicil), "the codicil");
  // The escape stays encoded in this URL, as it does in actionLockInitial and in the first omit
  // site below.
  EXPECT_EQ(Text(masthead.absoluteDirectory), "http://127.0.0.1/absolute%20directory");
  // The same moment as ownerStartDate below, but in a different form: weekday and numeric offset
  // here, day first and "GMT" there.
  EXPECT_EQ(Text(masthead.date), "Tue, 05 Mar 2024 13:07:09 +0000");
  EXPECT_EQ(masthead.versionComparison, cMastheadVersionEqual);
  EXPECT_TRUE(masthead.relevant);
  EXPECT_EQ(Text(masthead.actionLockController), "console");
  EXPECT_EQ(Text(masthead.actionLockInitial), "locked%20in");
  EXPECT_EQ(masthead.type, cSiteMasthead);
  // The owner was issued with -startdate 20240305130709Z.
  EXPECT_EQ(Text(masthead.ownerStartDate), "5 Mar 2024 13:07:09 GMT");
  EXPECT_EQ(Text(masthead.reportURL), "http://127.0.0.1/report");
  EXPECT_EQ(Text(masthead.mirrorGatherURL), "http://127.0.0.1/mirror-gather");
  EXPECT_EQ(Text(masthead.mirrorDownloadURL), "http://127.0.0.1/mirror-download");
  EXPECT_EQ(Text(masthead.registrationURL), "http://127.0.0.1/register");
  EXPECT_EQ(masthead.siteSerialNumber, 4711u);
  EXPECT_EQ(masthead.registrarSerialNumber, 0x11u);  // -set_serial 0x11
  EXPECT_EQ(masthead.loadState, Masthead::cLoaded);
  // Asserted, because the next two lines index the list and would read past the end of a shorter
  // one.
  ASSERT_EQ(masthead.omitSites.size(), 2u);
  EXPECT_EQ(Text(masthead.omitSites[0]), "http://127.0.0.1/omit%201");
  EXPECT_EQ(Text(masthead.omitSites[1]), "http://127.0.0.1/omit2");
  // Load fills neither of these two lists; AddCertRetiredURL and AddSigner do.
  EXPECT_TRUE(masthead.retiredURLs.empty());
  EXPECT_TRUE(masthead.signers.empty());
}

TEST_F(LoadedMasthead, StoresAnActionSiteMastheadWithoutAVersionHeader) {
  Load("action");
  EXPECT_EQ(masthead.type, cActionSiteMasthead);
  EXPECT_EQ(masthead.registrarSerialNumber, 0x22u);
  EXPECT_EQ(Text(masthead.signerCommonName), "Action");
  EXPECT_EQ(Text(masthead.gatherURL), "http://127.0.0.1:52311/cgi-bin/gather?site=action");
  // A missing version does not stop the load: the comparison says there was none, and loadState
  // below is still cLoaded.
  EXPECT_EQ(masthead.versionComparison, cNoMastheadVersion);
  // A newly made Masthead has an interval of zero, as MastheadEditing checks, so one day here
  // shows that Load has set the field.
  EXPECT_EQ(masthead.updateFrequency, TimeInterval::Day());
  EXPECT_EQ(masthead.loadState, Masthead::cLoaded);
}

TEST_F(LoadedMasthead, KeepsTheGatherURLAsReceivedAndDecodesTheSiteName) {
  Load("encoded");
  // The URL must stay encoded because the owner's certificate is matched against that form; the
  // "decoded" fixture is refused for this reason. The site name is for display of the plain text,
  // so its blank is a real one.
  EXPECT_EQ(Text(masthead.gatherURL), "http://127.0.0.1/my%20site");
  EXPECT_EQ(Text(masthead.siteName), "My Site");
}

TEST_F(LoadedMasthead, AcceptsAnExpiredOwner) {
  // The owner's validity period does not decide the load, and the start date is still taken from
  // the expired certificate.
  Load("expired");
  EXPECT_EQ(masthead.loadState, Masthead::cLoaded);
  EXPECT_EQ(Text(masthead.ownerStartDate), "1 Jan 2020 00:00:00 GMT");
}

TEST_F(LoadedMasthead, TestsTheClausesOfAnAuthorisedMastheadOnce) {
  // Has to be set before Load, which asks the guard while it runs and stores the answer in
  // relevant. False is used because relevant is true from the start, so a true answer would prove
  // nothing.
  guard.answer = false;
  Load("alpha");
  EXPECT_FALSE(masthead.relevant);
  EXPECT_EQ(guard.clauses, (std::vector<std::string>{"clause one", "clause two"}));
  // Two clauses but one test: both are handed over first, and a single answer then covers them
  // together.
  EXPECT_EQ(guard.tests, 1);
}

TEST_F(LoadedMasthead, NeverHandsAClauseOfAnUnauthorisedMastheadToTheGuard) {
  struct Case {
    const char* masthead;
    bool refusedSigner;  // NoAuthorizedSignature rather than InvalidMastheadError
  };
  // The two false rows fail before the question of who signed is settled. The policy tests see
  // NoVerifiedSignature for "changed-byte" and NotAMasthead for "not-a-masthead"; a caller of Load
  // meets both as InvalidMastheadError.
  const Case cases[] = {
      {"changed-byte", false},    {"foreign-root", true},  {"sitename-case", true},   {"lower-registrar", true},
      {"chain-of-two", true},     {"chain-of-four", true}, {"no-organization", true}, {"action-other-host", true},
      {"registrar-not-ca", true}, {"decoded", true},       {"not-a-masthead", false},
  };
  for (const Case& c : cases) {
    // A new guard and masthead for each row, so that a clause or load state from one row cannot be
    // blamed on the next.
    CountingGuard counting;
    Masthead refused;
    const FileLocation file = Fixture(std::string(c.masthead) + ".mh");
    if (c.refusedSigner)
      EXPECT_THROW(refused.Load(file, file, counting), NoAuthorizedSignature) << c.masthead;
    else
      EXPECT_THROW(refused.Load(file, file, counting), InvalidMastheadError) << c.masthead;
    // Clauses may be evaluated by the guard, so they must be held back until the signer has been
    // accepted, not just ignored afterwards.
    EXPECT_TRUE(counting.Untouched()) << c.masthead;
    // A caller that catches the exception can still tell from loadState that the object holds no
    // loaded masthead.
    EXPECT_EQ(refused.loadState, 0u) << c.masthead;
  }
}

TEST_F(LoadedMasthead, IgnoresTheHeaderFieldsOutsideTheMastheadEntity) {
  Load("outer-headers");
  // The text and the clauses are those of alpha. Fields outside the signed entity are not covered
  // by its signature, so their values must not replace or add to the signed ones.
  EXPECT_EQ(Text(masthead.bulletinBoard), "bbs text");
  EXPECT_EQ(guard.clauses, (std::vector<std::string>{"clause one", "clause two"}));
}

TEST_F(LoadedMasthead, RefusesAFileOrRelativeGatherURLWithoutMarkingItLoaded) {
  // "file:///tmp/site", "file:/tmp/site" (no authority) and "relative/site".
  for (const char* name : {"local", "bare-file", "relative"}) {
    // Made anew for each name, so the zero loadState below belongs to this refusal.
    Masthead refused;
    const FileLocation file = Fixture(std::string(name) + ".mh");
    EXPECT_THROW(refused.Load(file, file, guard), InvalidMastheadError) << name;
    EXPECT_EQ(refused.loadState, 0u) << name;
  }
}

TEST_F(LoadedMasthead, TurnsEveryReadingFailureIntoAnInvalidMasthead) {
  // Not signed at all: the bare entity.
  EXPECT_THROW(masthead.Load(Fixture("alpha.entity"), Fixture("alpha.entity"), guard), InvalidMastheadError);
  // The path lies in the scratch folder, where nothing of that name has been written, so opening
  // the file is what fails.
  const FileLocation missing(Path("missing.mh").c_str());
  EXPECT_THROW(masthead.Load(missing, missing, guard), InvalidMastheadError);
  // Both loads share the guard, so this one check covers them both.
  EXPECT_TRUE(guard.Untouched());
}

TEST_F(LoadedMasthead, ReplacesTheOmitSitesWhenLoadedAgain) {
  Load("alpha");
  Load("alpha");
  // If the second Load appended to the list without emptying it, alpha's two sites would be
  // counted twice and give four.
  EXPECT_EQ(masthead.omitSites.size(), 2u);
}

TEST_F(LoadedMasthead, ResetKeepsTheCommonNamesStartDateSerialNumbersAndParts) {
  Load("alpha");
  // Load leaves signers and retiredURLs empty, so they are filled by hand; otherwise the checks
  // that Reset empties them would pass without it doing anything.
  masthead.AddSigner("/CN=Signer");
  masthead.AddCertRetiredURL(URL(ConstData("http://127.0.0.1/old")));
  // Copied before Reset, as there would be nothing left to compare with if the parts were cleared.
  const MastheadPartSet parts = masthead.parts;
  masthead.Reset();
  EXPECT_EQ(Text(masthead.organizationCommonName), "Org Common");
  EXPECT_EQ(Text(masthead.signerCommonName), "Alpha");
  EXPECT_EQ(Text(masthead.ownerStartDate), "5 Mar 2024 13:07:09 GMT");
  EXPECT_EQ(masthead.siteSerialNumber, 4711u);
  EXPECT_EQ(masthead.registrarSerialNumber, 0x11u);
  EXPECT_EQ(masthead.parts.descriptionEnd, parts.descriptionEnd);
  // The loop runs over pointers so that it looks at the members themselves and not at copies of
  // them.
  for (const Stringy* text : {&masthead.organization, &masthead.from, &masthead.subject, &masthead.webPage,
                              &masthead.bulletinBoard, &masthead.siteName, &masthead.codicil, &masthead.date,
                              &masthead.actionLockController, &masthead.actionLockInitial})
    EXPECT_EQ(text->GetLength(), 0u);
  for (const URL* url : {&masthead.siteLocation, &masthead.gatherURL, &masthead.absoluteDirectory, &masthead.reportURL,
                         &masthead.mirrorGatherURL, &masthead.mirrorDownloadURL, &masthead.registrationURL})
    EXPECT_EQ(url->Length(), 0u);
  // Reset does not bring back the state of a new object in full: the interval becomes one day,
  // where a new Masthead has zero.
  EXPECT_EQ(masthead.updateFrequency, TimeInterval::Day());
  EXPECT_EQ(masthead.versionComparison, cNoMastheadVersion);
  EXPECT_TRUE(masthead.relevant);
  EXPECT_EQ(masthead.type, cNoMastheadType);
  EXPECT_EQ(masthead.loadState, 0u);
  EXPECT_TRUE(masthead.omitSites.empty());
  EXPECT_TRUE(masthead.retiredURLs.empty());
  EXPECT_TRUE(masthead.signers.empty());
}

TEST_F(LoadedMasthead, ReadsTheOperatorListOutOfTheFile) {
  Load("alpha");
  MastheadOperatorSet operators;
  // The list is read from the file given here, using what Load noted about its position, so this
  // has to be the file that was loaded.
  ASSERT_TRUE(masthead.OperatorSet(Fixture("alpha.mh"), operators));
  ASSERT_EQ(operators.Count(), 2u);
  EXPECT_EQ(operators.Operator(0).sequenceNumber, 1u);
  EXPECT_EQ(Text(operators.Operator(0).cn), "First Operator");
  EXPECT_EQ(Text(operators.Operator(0).name), "first");
  EXPECT_TRUE(operators.Operator(0).enabled);
  EXPECT_EQ(operators.Operator(1).sequenceNumber, 2u);
  EXPECT_EQ(Text(operators.Operator(1).name), "second/name");
  EXPECT_FALSE(operators.Operator(1).enabled);  // "enable" is not "Enable"
}

TEST_F(LoadedMasthead, AnswersFalseWithoutAnOperatorListAndLeavesTheSet) {
  Load("action");
  MastheadOperatorSet operators;
  // The entry is there to be missed: a set that was emptied before the answer false would fail the
  // checks below.
  operators.AddMastheadOperator(9, "cn", "type", "kept", "Enable");
  EXPECT_FALSE(masthead.OperatorSet(Fixture("action.mh"), operators));
  ASSERT_EQ(operators.Count(), 1u);
  EXPECT_EQ(Text(operators.Operator(0).name), "kept");
}

TEST_F(LoadedMasthead, ReadsTheDescriptionPartsBodyAsStored) {
  Load("alpha");
  EXPECT_EQ(Text(masthead.ReadDescription(Fixture("alpha.mh"))), ReadFixture("description.expected"));
  // Loading into the same object must also replace the part positions. With alpha's positions
  // still in place, the next read would take the wrong stretch of action.mh.
  Load("action");
  EXPECT_EQ(Text(masthead.ReadDescription(Fixture("action.mh"))), "The action site.");
  // A masthead without a description reads nothing, not even a missing file.
  EXPECT_EQ(Masthead().ReadDescription(FileLocation(Path("missing").c_str())).GetLength(), 0u);
}

TEST_F(LoadedMasthead, DecodesTheImageAsBase64DoesAndReplacesTheTarget) {
  Load("alpha");
  const std::string target = Path("image.bmp");
  // The old target is 5000 bytes and the image 300, so writing over it without cutting it short
  // would leave 4700 old bytes behind.
  ASSERT_TRUE(test_support::WriteWholeFile(target, std::string(5000, 'o')));
  ASSERT_TRUE(masthead.DecodeImage(Fixture("alpha.mh"), target.c_str(), AdviceFileTypes::Miscellany()));
  const std::string decoded = test_support::ReadWholeFile(target);
  const std::string byBase64 =
      peer_process::RunCapture("base64 -d < " + peer_process::ShellQuote(FixturePath("image.b64")));
  // Keeps a failed command from passing unnoticed, since its empty output would equal an empty
  // decoded file.
  ASSERT_EQ(byBase64.size(), 300u);
  EXPECT_EQ(decoded, byBase64);
  EXPECT_EQ(decoded, ReadFixture("image.bin"));
}

TEST_F(LoadedMasthead, LeavesTheTargetAsItWasWithoutAnImageOrWhenDecodingFails) {
  const std::string target = Path("image.bmp");
  ASSERT_TRUE(test_support::WriteWholeFile(target, "old image"));
  // This masthead has no image, so the answer is false and the target is not touched.
  Load("action");
  EXPECT_FALSE(masthead.DecodeImage(Fixture("action.mh"), target.c_str(), AdviceFileTypes::Miscellany()));
  EXPECT_EQ(test_support::ReadWholeFile(target), "old image");

  Load("alpha");
  // The source ends before the image does.
  const std::string cut = Path("cut.mh");
  // The cut falls ten bytes after the image begins, so decoding can start but not finish. The
  // position comes from the Load of alpha just above, which therefore has to come first.
  ASSERT_TRUE(test_support::WriteWholeFile(cut, ReadFixture("alpha.mh").substr(0, masthead.parts.imageBegin + 10)));
  EXPECT_FALSE(masthead.DecodeImage(cut.c_str(), target.c_str(), AdviceFileTypes::Miscellany()));
  EXPECT_EQ(test_support::ReadWholeFile(target), "old image");
  EXPECT_FALSE(masthead.DecodeImage(Path("missing.mh").c_str(), target.c_str(), AdviceFileTypes::Miscellany()));
  EXPECT_EQ(test_support::ReadWholeFile(target), "old image");
  // A target that cannot be made.
  EXPECT_FALSE(
      masthead.DecodeImage(Fixture("alpha.mh"), Path("no-folder/image.bmp").c_str(), AdviceFileTypes::Miscellany()));
  // Nothing is left beside the target.
  const std::string listing = peer_process::RunCapture("ls -A " + peer_process::ShellQuote(root));
  // "ls -A" also lists names that begin with a dot, so a hidden temporary file would show. The
  // listing also proves that the missing folder was not created.
  EXPECT_EQ(listing, "cut.mh\nimage.bmp\n");
}

TEST_F(LoadedMasthead, DiffsTwoMastheadsOfTheSameFileToNothing) {
  Load("alpha");
  Masthead again;
  again.Load(Fixture("alpha.mh"), Fixture("alpha.mh"), guard);
  // Filled beforehand, so the empty result shows that the old text is replaced even when there is
  // no difference to report.
  Stringy out("left over");
  Masthead::DiffMastheads(masthead, Fixture("alpha.mh"), again, Fixture("alpha.mh"), out);
  EXPECT_EQ(Text(out), "");
}

TEST_F(LoadedMasthead, DiffsMastheadsThatDifferOnlyInTheirUpdateFrequency) {
  Load("alpha");
  Masthead weekly;
  weekly.Load(Fixture("weekly.mh"), Fixture("weekly.mh"), guard);
  // 604800 seconds are seven days against alpha's fourteen. Asserted, because with equal intervals
  // the diff would have nothing to report.
  ASSERT_EQ(weekly.updateFrequency, TimeInterval::Second() * 604800);
  Stringy out;
  Masthead::DiffMastheads(masthead, Fixture("alpha.mh"), weekly, Fixture("weekly.mh"), out);
  EXPECT_EQ(Text(out), "Update Frequency: New interval\r\n");
}

// Uses no fixture file and no signature, so it is a plain TEST and runs even where the
// LoadedMasthead tests are skipped.
TEST(MastheadEditing, SetsTheGatherURLAndAppendsToTheLists) {
  Masthead masthead;
  EXPECT_TRUE(masthead.relevant);
  // Zero holds until Load or Reset sets an interval.
  EXPECT_EQ(masthead.updateFrequency, TimeInterval::Zero());
  masthead.SetURL(URL(ConstData("http://127.0.0.1/new#fragment")));
  EXPECT_EQ(Text(masthead.gatherURL), "http://127.0.0.1/new#fragment");
  masthead.AddCertRetiredURL(URL(ConstData("http://127.0.0.1/one#f")));
  masthead.AddCertRetiredURL(URL(ConstData("http://127.0.0.1/two")));
  ASSERT_EQ(masthead.retiredURLs.size(), 2u);
  EXPECT_EQ(Text(masthead.retiredURLs[0]), "http://127.0.0.1/one#f");
  masthead.AddSigner("/CN=a");
  masthead.AddSigner("/CN=b");
  ASSERT_EQ(masthead.signers.size(), 2u);
  EXPECT_EQ(Text(masthead.signers[1]), "/CN=b");
  masthead.AddActionLockOmitSite("http://127.0.0.1/omit");
  ASSERT_EQ(masthead.omitSites.size(), 1u);
}

}  // namespace
