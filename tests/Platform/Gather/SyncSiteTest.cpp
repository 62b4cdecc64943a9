// Whole site gathers against the gather server on 127.0.0.1: what the directory request
// says of the site, which list is taken, which refusals leave the site folder as it
// was, and which route (difference archive, full archive, single files) brings the
// files. File digests come from the publisher (Python's hashlib), times from Python's
// reading of the list's dates.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Gather/Gather.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Time/TextToTime.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "tests/TestSupport/GatherSite.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using test_support::PublishedSite;

constexpr char cServerDate[] = "Tue, 05 Mar 2024 13:07:09 +0000";

TransportStatus AcceptAll(const STDFileList&, const Site&) { return TransportStatus::Success(); }

// Seconds since 1970 of an RFC 822 date, as Python reads it.
long long PythonSeconds(const std::string& date) {
  return std::stoll(peer_process::RunCapture(
      std::string(VYR_PYTHON) +
      " -c 'import email.utils, sys; print(int(email.utils.parsedate_to_datetime(sys.argv[1]).timestamp()))' " +
      peer_process::ShellQuote(date)));
}

// Every regular file of the site folder (not its "__Local") with its SHA-1 from sha1sum.
std::map<std::string, std::string> SiteFiles(const Site* site) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(site->siteFolder.FullPathName())) {
    if (!entry.is_regular_file()) continue;
    std::string sum = peer_process::RunCapture("sha1sum " + peer_process::ShellQuote(entry.path().string()));
    files[entry.path().filename().string()] = sum.substr(0, 40);
  }
  return files;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The names in a folder, links and folders included.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// "sha1  ./name" of every file below the folder, by sha1sum.
std::string Listing(const std::string& folder) {
  return peer_process::RunCapture("cd " + peer_process::ShellQuote(folder) +
                                  " && find . -type f | LC_ALL=C sort | xargs -r -d '\\n' sha1sum");
}

bool SameBytes(const std::string& a, const std::string& b) {
  return test_support::ReadWholeFile(a) == test_support::ReadWholeFile(b);
}

size_t CountRequests(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return Contains(line, part); }));
}

class SyncSiteTest : public test_support::GatherSiteTest {
protected:
  TransportStatus Sync(Site* site) {
    const Stringy url(site->gatherURL.TextWithFragment());
    Gather gather(AdviceList::TheAdviceList(), *site);
    return gather.SyncSite(AcceptAll, Gather::cAgentName, nullptr, StoragePath::SiteMastheadLocation(site->siteFolder),
                           url.GetText());
  }
  static std::string Local(const Site* site, const char* name) {
    return std::string(site->dataFolder.FullPathName()) + "/" + name;
  }

  // Five files of random bytes, version 10; each version's files have times of their own.
  static std::string FiveFiles(int version = 10, const std::string& extra = "") {
    const std::string hour = (version < 10 ? "0" : "") + std::to_string(version % 24);
    std::string files;
    for (int i = 1; i <= 5; ++i) {
      if (i > 1) files += ", ";
      files += "{\"name\": \"f" + std::to_string(i) + ".bin\", \"random\": " + std::to_string(1000 * i) +
               ", \"seed\": \"v" + std::to_string(version) + "-" + std::to_string(i) + "\", \"modified\": \"Mon, " +
               std::to_string(7 * i - 6) + " Jan 2024 " + hour + ":00:0" + std::to_string(i) + " +0000\"}";
    }
    return "{\"version\": " + std::to_string(version) + ", \"files\": [" + files + "]" + extra + "}";
  }
};

TEST_F(SyncSiteTest, FirstGatherFetchesEveryFileAndCommitsTheServedList) {
  PublishedSite published;
  Site* site = PublishGatherSite("alpha", FiveFiles(), &published);
  ASSERT_NE(site, nullptr);
  TransportStatus status = Sync(site);
  ASSERT_TRUE(status.GetSuccess()) << status.GetText().GetText();
  EXPECT_EQ(site->version, 10u);
  EXPECT_TRUE(site->statistics.lastSyncSucceeded);

  std::vector<std::string> requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(std::regex_match(requests[0], std::regex("GET /sites/alpha\\?Time=[0-3][0-9](Jan|Feb|Mar|Apr|May|Jun|Jul|"
                                                       "Aug|Sep|Oct|Nov|Dec)[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\?rand="
                                                       "[0-9a-f]{8} HTTP/1\\.0")))
      << requests[0];
  const std::string directory = server.RequestBytes(1);
  for (const char* line :
       {"\r\nx_vantir_directory: signed\r\n", "\r\nPragma: no-cache\r\n", "\r\nCache-Control: no-cache\r\n",
        "\r\nx_vantir_client_site_version: 0\r\n", "\r\nUser-Agent: (Vantir VYRClient 4.1.4.7)\r\n"})
    EXPECT_TRUE(Contains(directory, line)) << line << directory;
  EXPECT_FALSE(Contains(directory, "x_vantir_last_server_date"));
  EXPECT_FALSE(Contains(directory, "x_vantir_client_valid"));
  EXPECT_FALSE(Contains(directory, "required_version"));

  std::map<std::string, std::string> files = SiteFiles(site);
  ASSERT_EQ(files.size(), 6u);  // five files and the stored masthead
  for (const auto& [name, file] : published.files) {
    EXPECT_EQ(files[name], file.sha1) << name;
    struct stat status {};
    ASSERT_EQ(stat((std::string(site->siteFolder.FullPathName()) + "/" + name).c_str(), &status), 0);
    EXPECT_EQ(static_cast<long long>(status.st_mtime), PythonSeconds(file.modified)) << name;
  }
  EXPECT_EQ(test_support::ReadWholeFile(Local(site, "FileList")),
            test_support::ReadWholeFile(server.Root() + "/sites/alpha"));
  EXPECT_FALSE(std::filesystem::exists(Local(site, "FileLNew")));
  EXPECT_EQ(site->lastServerDate.Microseconds() / 1000000, PythonSeconds(cServerDate));
  EXPECT_TRUE(std::filesystem::is_empty(site->gatherFolder.FullPathName()));
}

// The fragment of a gather URL stays out of the request: the query follows the path.
TEST_F(SyncSiteTest, AGatherURLsFragmentIsNotSent) {
  const PublishedSite published = server.PublishSite("{\"site\": \"alpha\", " + FiveFiles().substr(1));
  Site* site = MakeGatherSite("alpha", published.gatherURL + "#part");
  ASSERT_NE(site, nullptr);
  TransportStatus status = Sync(site);
  ASSERT_TRUE(status.GetSuccess()) << status.GetText().GetText();
  EXPECT_EQ(site->version, 10u);
  std::vector<std::string> requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(std::regex_match(requests[0], std::regex("GET /sites/alpha\\?Time=[^ #]+\\?rand=[0-9a-f]{8} HTTP/1\\.0")))
      << requests[0];
  for (const std::string& request : requests) EXPECT_FALSE(Contains(request, "#")) << request;
}

TEST_F(SyncSiteTest, LaterGathersSayWhatTheSiteHoldsAndFetchNothingCurrent) {
  Site* site = PublishGatherSite("alpha", FiveFiles());
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Sync(site).GetSuccess());
  const size_t first = server.Requests().size();
  EXPECT_EQ(first, 6u);
  ASSERT_TRUE(Sync(site).GetSuccess());
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), first + 1) << "current files were fetched again";
  const std::string directory = server.RequestBytes(first + 1);
  for (const char* line :
       {"\r\nx_vantir_client_site_version: 10\r\n", "\r\nx_vantir_last_server_date: Tue, 05 Mar 2024 13:07:09\r\n",
        "\r\nx_vantir_client_valid: true\r\n"})
    EXPECT_TRUE(Contains(directory, line)) << line << directory;
}

TEST_F(SyncSiteTest, AnEmptyReplyKeepsAValidStoredListAndFailsWithoutOne) {
  Site* fresh = PublishGatherSite("beta", FiveFiles());
  ASSERT_NE(fresh, nullptr);
  server.Control("{\"empty_directory\": true}");
  EXPECT_EQ(Sync(fresh).Code(), cTransportObjectNotComplete);
  EXPECT_EQ(fresh->version, 0u);

  server.Control("{}");
  Site* site = PublishGatherSite("alpha", FiveFiles());
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Sync(site).GetSuccess());
  const std::string stored = test_support::ReadWholeFile(Local(site, "FileList"));
  server.Control("{\"empty_directory\": true}");
  ASSERT_TRUE(Sync(site).GetSuccess());
  EXPECT_EQ(test_support::ReadWholeFile(Local(site, "FileList")), stored);
  EXPECT_FALSE(std::filesystem::exists(Local(site, "FileLNew")));
  EXPECT_EQ(site->version, 10u);
}

TEST_F(SyncSiteTest, RefusedGathersLeaveTheSiteFolderAsItWas) {
  struct Case {
    const char* what;
    std::string scenario;
    const char* control;
    TransportStatusCode code;
  } cases[] = {
      {"tampered file", FiveFiles(11), "{\"tamper\": [\"/files/alpha/f3.bin\"]}", cTransportChecksumError},
      {"tampered list", FiveFiles(11, ", \"tamper_list\": true"), "{}", cTransportNotAuthentic},
      {"unsigned list", FiveFiles(11, ", \"signer\": null"), "{}", cTransportNotAuthentic},
      // A signer refused for revocation is one more signer not authorised.
      {"revoked signer", FiveFiles(11, ", \"revoked\": true"), "{}", cTransportNotAuthentic},
      {"one version behind", FiveFiles(9), "{}", cTransportOldFileList},
      {"five versions behind", FiveFiles(5), "{}", cTransportOldFileList},
      {"bad server date", FiveFiles(11), "{\"server_date\": \"not a date\"}", cTransportObjectNotFound},
  };
  Site* site = PublishGatherSite("alpha", FiveFiles());
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Sync(site).GetSuccess());
  const std::map<std::string, std::string> before = SiteFiles(site);
  const Instant serverDate = site->lastServerDate;
  for (const Case& c : cases) {
    ForgetRevocations();
    server.Control("{}");
    server.Publish("{\"site\": \"alpha\", " + c.scenario.substr(1));
    server.Control(c.control);
    TransportStatus status = Sync(site);
    EXPECT_EQ(status.Code(), c.code) << c.what << ": " << status.GetText().GetText();
    EXPECT_EQ(SiteFiles(site), before) << c.what;
    EXPECT_EQ(site->version, 10u) << c.what;
    EXPECT_FALSE(site->statistics.lastSyncSucceeded) << c.what;
    if (c.code == cTransportObjectNotFound) {
      EXPECT_EQ(std::string(status.TransportStatusHelperText().GetText()), Gather::cBadServerDate);
      EXPECT_EQ(site->lastServerDate, serverDate);
    }
  }
}

TEST_F(SyncSiteTest, AReplyWithoutServerDateMakesTheNextRequestUnknown) {
  Site* site = PublishGatherSite("alpha", FiveFiles());
  ASSERT_NE(site, nullptr);
  server.Control("{\"server_date\": null}");
  ASSERT_TRUE(Sync(site).GetSuccess());
  EXPECT_EQ(site->lastServerDate, Gather::ZeroDate());
  const size_t before = server.Requests().size();
  ASSERT_TRUE(Sync(site).GetSuccess());
  const std::string directory = server.RequestBytes(before + 1);
  EXPECT_TRUE(Contains(directory, "\r\nx_vantir_last_server_date: <unknown>\r\n")) << directory;
  EXPECT_FALSE(Contains(directory, "x_vantir_client_valid")) << "the stored list is deleted first";
  EXPECT_TRUE(std::filesystem::exists(Local(site, "FileList")));
}

TEST_F(SyncSiteTest, ASiteInTransitionSaysSo) {
  Site* site = PublishGatherSite("alpha", FiveFiles());
  ASSERT_NE(site, nullptr);
  site->version = Site::cVersionInTransition;
  ASSERT_TRUE(Sync(site).GetSuccess());
  const std::string directory = server.RequestBytes(1);
  EXPECT_TRUE(Contains(directory, "\r\nx_vantir_client_site_version: 4294967294\r\n")) << directory;
  EXPECT_TRUE(Contains(directory, "\r\nx_vantir_last_server_date: <transition>\r\n")) << directory;
  EXPECT_EQ(site->version, 10u);
}

TEST_F(SyncSiteTest, FilesComeFromTheLocalAddressInTheCaseItWasSent) {
  PublishedSite published;
  Site* site = PublishGatherSite("alpha", FiveFiles(), &published);
  ASSERT_NE(site, nullptr);
  std::filesystem::create_directories(server.Root() + "/Mirror/Files");
  for (const auto& [name, file] : published.files)
    std::filesystem::copy_file(file.path, server.Root() + "/Mirror/Files/" + name);
  server.Control("{\"local_addr\": \"http://elsewhere:1/Mirror/Files/\"}");
  ASSERT_TRUE(Sync(site).GetSuccess());
  std::vector<std::string> requests = server.Requests();
  EXPECT_EQ(CountRequests(requests, "GET /Mirror/Files/f"), 5u);
  EXPECT_EQ(CountRequests(requests, "/files/alpha/"), 0u);
}

TEST_F(SyncSiteTest, ADearFullArchiveIsPassedOverForAFewFiles) {
  // A megabyte of archive (SyncCost 206) against three files of 10240 bytes (12).
  std::string files;
  for (int i = 1; i <= 3; ++i)
    files += std::string(i > 1 ? ", " : "") + "{\"name\": \"g" + std::to_string(i) + ".bin\", \"random\": 10240}";
  Site* site = PublishGatherSite("alpha", "{\"version\": 10, \"files\": [" + files +
                                              "], \"full\": {\"records\": [{\"name\": \"pad.bin\", \"data_hex\": \"" +
                                              std::string(2 * 1048576, '7') + "\"}], \"stored\": true}}");
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Sync(site).GetSuccess());
  std::vector<std::string> requests = server.Requests();
  EXPECT_EQ(CountRequests(requests, "full.arc"), 0u);
  EXPECT_EQ(CountRequests(requests, "GET /files/alpha/g"), 3u);
}

TEST_F(SyncSiteTest, ACheapFullArchiveBringsEveryFileAndTheirTimes) {
  PublishedSite published;
  Site* site = PublishGatherSite("alpha", FiveFiles(10, ", \"full\": true"), &published);
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Sync(site).GetSuccess());
  std::vector<std::string> requests = server.Requests();
  EXPECT_EQ(CountRequests(requests, "full.arc"), 1u);
  EXPECT_EQ(CountRequests(requests, ".bin HTTP"), 0u);
  std::map<std::string, std::string> files = SiteFiles(site);
  for (const auto& [name, file] : published.files) EXPECT_EQ(files[name], file.sha1) << name;
  // Their times are the list's, so the next gather finds them current.
  const size_t before = requests.size();
  ASSERT_TRUE(Sync(site).GetSuccess());
  EXPECT_EQ(server.Requests().size(), before + 1);
}

TEST_F(SyncSiteTest, FilesThatDifferOnlyByDateTakeTheFullArchiveOverTheDifference) {
  PublishedSite published;
  Site* site = PublishGatherSite("alpha", FiveFiles(), &published);
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Sync(site).GetSuccess());
  for (const auto& [name, file] : published.files) {
    std::string path = std::string(site->siteFolder.FullPathName()) + "/" + name;
    struct utimbuf times {
      1000000000, 1000000000
    };
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  server.Publish("{\"site\": \"alpha\", " +
                 FiveFiles(10, ", \"full\": true, \"diff\": {\"from\": 10, \"records\": []}").substr(1));
  const size_t before = server.Requests().size();
  ASSERT_TRUE(Sync(site).GetSuccess());
  std::vector<std::string> requests = server.Requests();
  requests.erase(requests.begin(), requests.begin() + static_cast<long>(before));
  EXPECT_EQ(CountRequests(requests, "full.arc"), 1u);
  EXPECT_EQ(CountRequests(requests, "diff-"), 0u);
  EXPECT_EQ(CountRequests(requests, ".bin HTTP"), 0u);
}

TEST_F(SyncSiteTest, ASiteOneVersionBehindTakesItsDifferenceArchive) {
  PublishedSite published;
  Site* site = PublishGatherSite("alpha", FiveFiles(9), &published);
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Sync(site).GetSuccess());
  ASSERT_EQ(site->version, 9u);
  // Version 10 changes f1.bin by a difference record and leaves the rest.
  const std::string scenario =
      "{\"site\": \"alpha\", \"version\": 10, \"files\": [{\"name\": \"f1.bin\", \"text\": \"567xy\", \"modified\": "
      "\"Mon, 01 Jan 2024 09:00:01 +0000\"}], \"diff\": {\"from\": 9, \"records\": [{\"name\": \"__DIF_f1.bin\", "
      "\"ops\": [[\"skip\", 5], [\"copy\", 3], [\"insert\", \"xy\"]]}]}}";
  // The old f1.bin must start "0123456789" for those operations.
  test_support::WriteWholeFile(std::string(site->siteFolder.FullPathName()) + "/f1.bin", "0123456789");
  server.Publish(scenario);
  const size_t before = server.Requests().size();
  ASSERT_TRUE(Sync(site).GetSuccess());
  std::vector<std::string> requests = server.Requests();
  requests.erase(requests.begin(), requests.begin() + static_cast<long>(before));
  EXPECT_EQ(CountRequests(requests, "GET /files/alpha/diff-9 "), 1u);
  EXPECT_EQ(CountRequests(requests, "GET /files/alpha/f1.bin"), 0u) << "the difference archive brought it";
  EXPECT_EQ(test_support::ReadWholeFile(std::string(site->siteFolder.FullPathName()) + "/f1.bin"), "567xy");
  EXPECT_EQ(SiteFiles(site).count("f2.bin"), 0u) << "files the list no longer names go";
  EXPECT_EQ(site->version, 10u);
}

// Answers whose lists do not verify change nothing the next request tells: a forged
// answer without a server date would otherwise make the next request "<unknown>" and
// have the stored list deleted.
TEST_F(SyncSiteTest, ForgedAnswersLeaveTheStoredListAndWhatTheNextRequestSays) {
  Site* site = PublishGatherSite("alpha", FiveFiles());
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Sync(site).GetSuccess());
  const std::string stored = test_support::ReadWholeFile(Local(site, "FileList"));
  ASSERT_FALSE(stored.empty());
  const Instant serverDate = site->lastServerDate;
  const std::map<std::string, std::string> files = SiteFiles(site);

  server.Publish("{\"site\": \"alpha\", " + FiveFiles(11, ", \"signer\": null").substr(1));
  server.Control("{\"server_date\": null, \"local_addr\": \"http://elsewhere:1/Forged/\"}");
  for (int forged = 1; forged <= 2; ++forged) {
    SCOPED_TRACE(forged);
    const Stringy url(site->gatherURL.TextWithFragment());
    Gather gather(AdviceList::TheAdviceList(), *site);
    const TransportStatus status = gather.SyncSite(AcceptAll, Gather::cAgentName, nullptr,
                                                   StoragePath::SiteMastheadLocation(site->siteFolder), url.GetText());
    EXPECT_EQ(status.Code(), cTransportNotAuthentic) << status.GetText().GetText();
    EXPECT_EQ(gather.LocalAddressPrefix().GetLength(), 0u) << gather.LocalAddressPrefix().GetText();
    EXPECT_EQ(site->lastServerDate, serverDate);
    EXPECT_TRUE(test_support::ReadWholeFile(Local(site, "FileList")) == stored) << "the stored list changed";
    EXPECT_EQ(site->version, 10u);
  }
  EXPECT_EQ(SiteFiles(site), files);

  PublishedSite published = server.PublishSite("{\"site\": \"alpha\", " + FiveFiles(11).substr(1));
  server.Control("{}");
  const size_t before = server.Requests().size();
  ASSERT_TRUE(Sync(site).GetSuccess());
  const std::string directory = server.RequestBytes(before + 1);
  for (const char* line : {"\r\nx_vantir_last_server_date: Tue, 05 Mar 2024 13:07:09\r\n",
                           "\r\nx_vantir_client_valid: true\r\n", "\r\nx_vantir_client_site_version: 10\r\n"})
    EXPECT_TRUE(Contains(directory, line)) << line << directory;
  EXPECT_EQ(site->version, 11u);
  std::map<std::string, std::string> gathered = SiteFiles(site);
  for (const auto& [name, file] : published.files) EXPECT_EQ(gathered[name], file.sha1) << name;
}

// A stage folder that is no real folder goes as itself before the gather uses it: the
// clean-up deletes nothing through a link, and no fetched byte is written through it.
TEST_F(SyncSiteTest, AStageFolderThatIsNoFolderIsReplacedNotFollowed) {
  struct Case {
    const char* what;
    bool link;
  } cases[] = {{"a link to a folder outside", true}, {"a file", false}};
  Site* site = PublishGatherSite("alpha", FiveFiles());
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Sync(site).GetSuccess());
  const std::string outside = root + "/outside";
  ASSERT_TRUE(std::filesystem::create_directory(outside));
  // One name of the list, which a fetch through the link would replace, and one other.
  ASSERT_TRUE(test_support::WriteWholeFile(outside + "/f1.bin", "not the site's"));
  ASSERT_TRUE(test_support::WriteWholeFile(outside + "/keep.txt", "someone's"));
  const std::string outsideBefore = Listing(outside);
  const std::string stage = site->gatherFolder.FullPathName();
  int version = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(stage);
    if (c.link)
      std::filesystem::create_directory_symlink(outside, stage);
    else
      ASSERT_TRUE(test_support::WriteWholeFile(stage, "a file"));
    PublishedSite published = server.PublishSite("{\"site\": \"alpha\", " + FiveFiles(++version).substr(1));
    const TransportStatus status = Sync(site);
    ASSERT_TRUE(status.GetSuccess()) << status.GetText().GetText();
    EXPECT_EQ(Listing(outside), outsideBefore);
    EXPECT_FALSE(std::filesystem::is_symlink(stage));
    EXPECT_TRUE(std::filesystem::is_directory(stage));
    EXPECT_EQ(site->version, static_cast<uint32_t>(version));
    std::map<std::string, std::string> gathered = SiteFiles(site);
    for (const auto& [name, file] : published.files) EXPECT_EQ(gathered[name], file.sha1) << name;
  }
}

// Staging files of a list writer killed long enough ago go at the next gather; a young
// one may be a write in progress and stays.
TEST_F(SyncSiteTest, AKilledListWritersStagingFilesGoAtTheNextGather) {
  Site* site = PublishGatherSite("alpha", FiveFiles());
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Sync(site).GetSuccess());
  const char* old[] = {"FileLNew.staged-a1B2c3", "FileList.staged-Zz9Yy8"};
  for (const char* name : old) {
    ASSERT_TRUE(test_support::WriteWholeFile(Local(site, name), "half a list"));
    struct utimbuf times {
      1000000000, 1000000000
    };
    ASSERT_EQ(utime(Local(site, name).c_str(), &times), 0);
  }
  ASSERT_TRUE(test_support::WriteWholeFile(Local(site, "FileLNew.staged-young1"), "a list being written"));
  ASSERT_TRUE(Sync(site).GetSuccess());
  for (const char* name : old) EXPECT_FALSE(std::filesystem::exists(Local(site, name))) << name;
  EXPECT_TRUE(std::filesystem::exists(Local(site, "FileLNew.staged-young1")));
}

// Certificate dates are never judged: a site whose owner is expired or not yet valid
// gathers under its masthead and commits, and its stored list stays valid.
TEST_F(SyncSiteTest, AnOwnerOutsideItsDatesStillGathers) {
  for (const char* owner : {"owner-expired", "owner-future"}) {
    SCOPED_TRACE(owner);
    PublishedSite published;
    Site* site = PublishGatherSite(owner, FiveFiles(10, std::string(", \"signer\": \"") + owner + "\""), &published);
    ASSERT_NE(site, nullptr);
    std::filesystem::copy_file(test_support::FileListFixture(std::string("masthead-") + owner + ".mh"),
                               StoredMasthead(site), std::filesystem::copy_options::overwrite_existing);
    const TransportStatus status = Sync(site);
    ASSERT_TRUE(status.GetSuccess()) << status.GetText().GetText();
    EXPECT_EQ(site->version, 10u);
    std::map<std::string, std::string> gathered = SiteFiles(site);
    for (const auto& [name, file] : published.files) EXPECT_EQ(gathered[name], file.sha1) << name;
    const size_t before = server.Requests().size();
    ASSERT_TRUE(Sync(site).GetSuccess());
    EXPECT_TRUE(Contains(server.RequestBytes(before + 1), "\r\nx_vantir_client_valid: true\r\n"));
  }
}

// The body bytes the server got out on an endless answer for the path, once it has
// logged them (when the agent went away or the server's own stop came).
uint64_t SentBytes(const test_support::GatherServer& server, const std::string& path) {
  // A failure guard only: the server logs within moments of the agent's close.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < giveUp) {
    // "PATH BYTES SNDBUF" lines.
    std::istringstream lines(server.LogFile("sent.log"));
    std::string logged;
    uint64_t count = 0, buffer = 0;
    while (lines >> logged >> count >> buffer)
      if (logged == path) return count;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the server logged nothing for " << path;
  return UINT64_MAX;
}

// An endless body for the directory, the full-site archive or the difference archive
// fails the gather at its bound (16 MiB for the directory, the list's full-site archive
// size for either archive): the server gets out no more than the bound and the socket
// buffers, and nothing of it stays beside the site's list or in the stage folder.
TEST_F(SyncSiteTest, AnEndlessAnswerFailsAtItsBound) {
  constexpr uint64_t cMiB = uint64_t{1} << 20;
  constexpr uint64_t cServerStop = 64 * cMiB;   // where the server gives up by itself
  constexpr uint64_t cSocketSlack = 16 * cMiB;  // both ends' buffers on loopback, and more
  constexpr uint64_t cDiffBound = 4096;
  struct Case {
    const char* what;
    std::string extra;  // of the version-11 scenario
    const char* path;
    bool archive;
    uint64_t bound;  // 0: the published full-site archive's size
  } cases[] = {
      {"directory", "", "/sites/alpha", false, 16 * cMiB},
      {"full-site archive", ", \"full\": true", "/files/alpha/full.arc", true, 0},
      {"difference archive", ", \"diff\": {\"from\": 10, \"records\": []}, \"full_size\": 4096", "/files/alpha/diff-10",
       true, cDiffBound},
  };
  Site* site = PublishGatherSite("alpha", FiveFiles());
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Sync(site).GetSuccess());
  const std::string local = site->dataFolder.FullPathName();
  const std::string stage = site->gatherFolder.FullPathName();
  const std::set<std::string> localBefore = Names(local);
  const std::string stored = test_support::ReadWholeFile(Local(site, "FileList"));
  const std::map<std::string, std::string> files = SiteFiles(site);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.Control("{}");
    PublishedSite published = server.PublishSite("{\"site\": \"alpha\", " + FiveFiles(11, c.extra).substr(1));
    server.Control(std::string("{\"endless\": {\"") + c.path + "\": " + std::to_string(cServerStop) + "}}");
    const TransportStatus status = Sync(site);
    EXPECT_FALSE(status.GetSuccess());
    const uint64_t bound = c.bound != 0 ? c.bound : published.fullSize;
    ASSERT_GT(bound, 0u);
    EXPECT_LE(SentBytes(server, c.path), bound + cSocketSlack);
    // An archive's gather keeps the verified list it fetched for the next attempt.
    std::set<std::string> localAfter = localBefore;
    if (c.archive) {
      localAfter.insert("FileLNew");
      EXPECT_TRUE(SameBytes(Local(site, "FileLNew"), server.Root() + "/sites/alpha"));
    }
    EXPECT_EQ(Names(local), localAfter);
    EXPECT_EQ(Names(stage), std::set<std::string>());
    EXPECT_TRUE(test_support::ReadWholeFile(Local(site, "FileList")) == stored) << "the stored list changed";
    EXPECT_EQ(SiteFiles(site), files);
    EXPECT_EQ(site->version, 10u);
  }
}

TEST(DispatchErrorsTest, MapsTheExceptionBeingHandled) {
  auto statusOf = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return DispatchErrors::Gather().Code();
    }
  };
  EXPECT_EQ(statusOf(FileNotFoundError()), cTransportSyncFileError);
  EXPECT_EQ(statusOf(FileIOError()), cTransportSyncFileError);
  EXPECT_EQ(statusOf(FormatError()), cTransportSyncFileError);
  EXPECT_EQ(statusOf(42), cTransportUndefined);
  EXPECT_EQ(statusOf(BadFileNameError()), cTransportUndefined);
  EXPECT_THROW(statusOf(DeferredAction()), DeferredAction);
}

}  // namespace
