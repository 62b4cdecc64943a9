// The gathering tests' peer against the agent's own transfer and list reader: a site
// published by make_gather_site.py and served by gather_server.py is fetched with the
// transport and read with the signed list reader under the site masthead's keys, and the
// server's control file shapes its replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/FileList/FileListHeaderSet.h"
#include "Platform/FileList/FileListSignaturePolicy.h"
#include "Platform/FileList/ReadFileList.h"
#include "Platform/GuardReceiver/GuardReceiverBase.h"
#include "Platform/Masthead/MastheadHeaderSet.h"
#include "Platform/Masthead/ReadMasthead.h"
#include "Platform/Masthead/VYRMastheadSignaturePolicy.h"
#include "Platform/Universe/HTTP/Transport.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"
#include "tests/Platform/FileList/FileListFixtures.h"
#include "tests/TestSupport/GatherSite.h"
#include "tests/TestSupport/HexText.h"

namespace {

using filelist_fixtures::Text;

// Seconds since the epoch. It is the time expected of an entry that gives no "modified" of its
// own, like the first and third of cThreeFiles.
constexpr int64_t cDefaultDate = 1709644029;  // Tue, 05 Mar 2024 13:07:09 +0000
constexpr int64_t cLaterDate = 1709719200;    // Wed, 06 Mar 2024 10:00:00 +0000
// Goes after a site's gather URL. The second question mark is part of the text, and the server's
// log must show the whole query unchanged.
const char cDirectoryQuery[] = "?Time=05Mar14:02:09?rand=0a1b2c3d";

// Keeps the reply's header as it came.
class KeepingHeaderHandler : public HeaderHandler {
public:
  // The base handler must run first: the tests read httpStatus, contentLength and emptyAnswer from
  // this object, and nothing here sets them. The raw text is taken from rawResponseHeader when
  // there is one, else from the argument.
  void ProcessResponseHeader(const char* header) override {
    HeaderHandler::ProcessResponseHeader(header);
    raw = rawResponseHeader ? rawResponseHeader : header;
  }
  // Header lines are parted by a carriage return here, so a search for "\rName: value\r" matches
  // one whole line and not a piece of a longer one.
  std::string raw;
};

// The length is passed along with the pointer, so a digest with a zero byte in it is not cut short
// there.
std::string Hex(ConstData bytes) {
  return test_support::Hex(std::string(reinterpret_cast<const char*>(bytes.Start()), bytes.Length()));
}

class GatherPeerTest : public test_support::GatherSiteTest {
protected:
  // The skip comes after the base set-up and keeps the test bodies from running, since without the
  // anchor's key no fixture signature could be judged.
  void SetUp() override {
    GatherSiteTest::SetUp();
    if (!filelist_fixtures::FixturesChainToTheAnchor()) GTEST_SKIP() << "the build's anchor has no key here";
  }

  // The body goes to the file `out`, the header to `hook`. Callers pass a new hook for each
  // request, so that one reply's fields are not taken for another's.
  TransportStatus Fetch(const std::string& url, const std::string& out, KeepingHeaderHandler& hook) {
    return Transport::GetURLDirectory(URL(ConstData(url.c_str())), FileLocation(out.c_str()), hook, nullptr);
  }
  // The list at `file` read as the gather reads it: signed, judged by the keys of the
  // site's stored masthead. The failure's name ("none" without one); `revokedSigner`
  // tells whether the policy refuses the one verified signer as revoked.
  std::string ReadList(const Site* site, const std::string& file, STDFileList& list, bool* revokedSigner = nullptr) {
    GuardReceiverBase guard;
    MastheadHeaderSet headers(guard);
    VYRMastheadSignaturePolicy mastheadPolicy(headers);
    mastheadPolicy.IgnoreTimeErrors();
    SignatureSet keys;
    // This stays outside the try below: an exception over the masthead ends the test instead of
    // being named as a failure of the list.
    ReadMasthead(FileLocation(StoredMasthead(site).c_str()), headers, MessageReceiver::ignore, keys, mastheadPolicy);
    FileListSignaturePolicy policy(false, 0, false);
    policy.SetKeys(keys);
    policy.IgnoreTimeErrors();
    FileListHeaderSet listHeaders;
    SignatureSet signatures;
    std::string failure = "none";
    try {
      ReadFileList(FileLocation(file.c_str()), policy, listHeaders, list, signatures);
      // Reached only when the read did not throw, so a refused list keeps the version it came
      // with.
      list.SetVersion(listHeaders.Version());
    } catch (const CertificateRevoked&) {
      failure = "CertificateRevoked";
    } catch (const NotASignedMessage&) {
      failure = "NotASignedMessage";
    } catch (const NoVerifiedSignature&) {
      failure = "NoVerifiedSignature";
    } catch (const NoAuthorizedSignature&) {
      failure = "NoAuthorizedSignature";
    } catch (...) {
      failure = "another failure";
    }
    // The signature set is declared outside the try, so what the reader verified before it threw
    // can still be asked about. With no verified signer, as for a tampered or an unsigned list, or
    // with more than one, the answer stays false; so does a refusal for another reason.
    if (revokedSigner) {
      *revokedSigner = false;
      if (signatures.Verified().size() == 1) {
        try {
          policy.AuthorizeSigner(signatures.Verified()[0]);
        } catch (const CertificateRevoked&) {
          *revokedSigner = true;
        } catch (...) {
        }
      }
    }
    return failure;
  }
  std::string Fetched(const char* name) { return root + "/" + name; }
};

// The text must open with its brace, because the control test drops that one character to put a
// "site" key in front. The name with a space exercises URL escaping, and the size 70000 is the
// length checked for the cut reply.
const char cThreeFiles[] = R"({"version": 7, "files": [
  {"name": "first.fxf", "text": "the first file\n"},
  {"name": "with space", "random": 5000, "seed": 11, "modified": "Wed, 06 Mar 2024 10:00:00 +0000"},
  {"name": "third", "random": 70000, "seed": 12}]})";

TEST_F(GatherPeerTest, ASignedSiteIsListedAsPublished) {
  test_support::PublishedSite published;
  Site* site = PublishGatherSite("alpha", cThreeFiles, &published);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(published.gatherURL, server.URL("/sites/alpha"));
  ASSERT_EQ(published.files.size(), 3u);

  KeepingHeaderHandler hook;
  TransportStatus status = Fetch(published.gatherURL + cDirectoryQuery, Fetched("list"), hook);
  ASSERT_EQ(status.Code(), cTransportSuccess);
  EXPECT_NE(hook.raw.find("\rX-Vantir-Directory-Server-Date: Tue, 05 Mar 2024 13:07:09 +0000\r"), std::string::npos)
      << hook.raw;
  STDFileList list;
  ASSERT_EQ(ReadList(site, Fetched("list"), list), "none");
  EXPECT_EQ(list.Version(), 7u);
  ASSERT_EQ(list.Count(), 3u);
  // In the order of the list; just the second entry has a time of its own. Instant counts
  // microseconds, hence the factor of 1000000 below.
  const int64_t dates[] = {cDefaultDate, cLaterDate, cDefaultDate};
  for (unsigned i = 0; i < list.Count(); ++i) {
    const auto& [name, file] = published.files[i];
    const STDFileItem& item = list[i];
    EXPECT_EQ(Text(item.Name()), name);
    EXPECT_EQ(item.Size(), file.size) << name;
    EXPECT_EQ(Hex(item.Digest().Bytes()), file.sha1) << name;
    EXPECT_EQ(item.ModificationTime(), Instant(dates[i] * 1000000)) << name;
    // The item's URL serves the published bytes.
    KeepingHeaderHandler fileHook;
    std::string url = Text(item.GetURL().TextWithFragment());
    EXPECT_EQ(Fetch(url, Fetched("file"), fileHook).Code(), cTransportSuccess) << url;
    // Compared inside EXPECT_TRUE so that a mismatch does not print up to 70000 random bytes.
    EXPECT_TRUE(test_support::ReadWholeFile(Fetched("file")) == test_support::ReadWholeFile(file.path)) << name;
    // A digest from a tool independent of the agent's code. The cut keeps the 40 hex digits and
    // the line end, which is why a newline is added to the expected text.
    EXPECT_EQ(peer_process::RunCapture("sha1sum " + peer_process::ShellQuote(Fetched("file")) + " | cut -c1-40"),
              file.sha1 + "\n");
  }

  std::vector<std::string> requests = server.Requests();
  // One request for the list and one for each of the three files, so requests[2] is the second
  // file's.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0], std::string("GET /sites/alpha") + cDirectoryQuery + " HTTP/1.0");
  EXPECT_EQ(requests[2], "GET /files/alpha/with%20space HTTP/1.0");
  EXPECT_NE(server.RequestBytes(1).find("\r\nUser-Agent: ( 4.1.4.7)\r\n"), std::string::npos);
}

TEST_F(GatherPeerTest, RevokedAndTamperedListsFailTheirSignature) {
  struct Case {
    const char* scenario;
    const char* failure;
    bool revoked;  // the CRL carried with the list revokes the verified signer
  };
  // The reader reports a signer refused for revocation as any other refused signer; the
  // policy's own answer for that signer says why.
  const Case cases[] = {
      {R"({"site": "revoked", "revoked": true, "files": [{"name": "a", "text": "a"}]})", "NoAuthorizedSignature", true},
      {R"({"site": "tampered", "tamper_list": true, "files": [{"name": "a", "text": "a"}]})", "NoVerifiedSignature",
       false},
      {R"({"site": "plain", "signer": null, "compress": false, "files": [{"name": "a", "text": "a"}]})",
       "NotASignedMessage", false},
      {R"({"site": "admin", "signer": "admin", "files": [{"name": "a", "text": "a"}]})", "none", false},
  };
  for (const Case& c : cases) {
    // The revocation store is shared by the whole process. Without this, the CRL loaded by the
    // first case would still be counted in the later ones, which expect 0.
    ForgetRevocations();
    test_support::PublishedSite published = server.PublishSite(c.scenario);
    // The expected failure doubles as the site's name here; it differs in each case, so a new case
    // that repeats one needs another name.
    Site* site = MakeGatherSite(c.failure, published.gatherURL);
    ASSERT_NE(site, nullptr);
    KeepingHeaderHandler hook;
    // The transfer succeeds even for the refused lists: the signature is judged only when the list
    // is read.
    ASSERT_EQ(Fetch(published.listURL, Fetched("list"), hook).Code(), cTransportSuccess) << c.scenario;
    STDFileList list;
    bool revoked = false;
    EXPECT_EQ(ReadList(site, Fetched("list"), list, &revoked), c.failure) << c.scenario;
    EXPECT_EQ(revoked, c.revoked) << c.scenario;
    EXPECT_EQ(X509RevocationStore::The().CRLCount(), c.revoked ? 1u : 0u) << c.scenario;
  }
  // With the CRL forgotten, the owner signs again.
  ForgetRevocations();
  test_support::PublishedSite good = server.PublishSite(R"({"site": "good", "files": [{"name": "a", "text": "a"}]})");
  Site* site = MakeGatherSite("good", good.gatherURL);
  ASSERT_NE(site, nullptr);
  KeepingHeaderHandler hook;
  ASSERT_EQ(Fetch(good.listURL, Fetched("list"), hook).Code(), cTransportSuccess);
  STDFileList list;
  EXPECT_EQ(ReadList(site, Fetched("list"), list), "none");
  EXPECT_EQ(list.Count(), 1u);
}

TEST_F(GatherPeerTest, TheControlFileShapesTheReplies) {
  // Skipping the opening brace joins the two texts into one object: {"site": "beta", "version": 7,
  // and so on.
  test_support::PublishedSite published = server.PublishSite(std::string(R"({"site": "beta", )") + (cThreeFiles + 1));
  const std::string directory = published.gatherURL + cDirectoryQuery;
  const std::string first = published.File("first.fxf")->path;
  const std::string third = server.URL("/files/beta/third");
  server.Control(R"({"missing": ["/files/beta/first.fxf"], "cut": {"/files/beta/third": 1000},
                     "server_date": null, "local_addr": "http://10.1.2.3/mirror/", "empty_directory": true})");

  KeepingHeaderHandler missing;
  EXPECT_EQ(Fetch(server.URL("/files/beta/first.fxf"), Fetched("missing"), missing).Code(), cTransportGeneralFailure);
  EXPECT_EQ(missing.httpStatus, 404);

  KeepingHeaderHandler cut;
  TransportStatus cutStatus = Fetch(third, Fetched("cut"), cut);
  EXPECT_NE(cutStatus.Code(), cTransportSuccess);
  // The header still promises all 70000 bytes although the body is cut at 1000, and that shortfall
  // is what the transfer has to notice.
  EXPECT_EQ(cut.contentLength, 70000);

  KeepingHeaderHandler empty;
  ASSERT_EQ(Fetch(directory, Fetched("empty"), empty).Code(), cTransportSuccess);
  EXPECT_TRUE(empty.emptyAnswer);
  EXPECT_EQ(test_support::ReadWholeFile(Fetched("empty")), "");
  // Searched by name alone, so the header may not appear with any value.
  EXPECT_EQ(empty.raw.find("X-Vantir-Directory-Server-Date"), std::string::npos) << empty.raw;
  EXPECT_NE(empty.raw.find("\rX-VYR-HTTP-Local-Addr: http://10.1.2.3/mirror/\r"), std::string::npos) << empty.raw;

  // A plain file request carries no directory headers; tamper flips the last byte.
  server.Control(R"({"tamper": ["/files/beta/first.fxf"]})");
  KeepingHeaderHandler tampered;
  // The new control text replaces the earlier one: first.fxf, missing before, is served again. The
  // query does not keep the path from matching the control's entry.
  ASSERT_EQ(Fetch(server.URL("/files/beta/first.fxf?x=1"), Fetched("tampered"), tampered).Code(), cTransportSuccess);
  EXPECT_EQ(tampered.raw.find("X-VYR"), std::string::npos);
  // The file must not be empty, as back() needs a last byte. Here that is the newline, 10, which
  // the flip of its lowest bit turns into 11.
  std::string expected = test_support::ReadWholeFile(first);
  ASSERT_FALSE(expected.empty());
  expected.back() ^= 1;
  EXPECT_EQ(test_support::ReadWholeFile(Fetched("tampered")), expected);

  // The whole log in order: the four fetches made four requests, so neither the 404 nor the cut
  // body was tried again.
  EXPECT_EQ(server.Requests(),
            (std::vector<std::string>{"GET /files/beta/first.fxf HTTP/1.0", "GET /files/beta/third HTTP/1.0",
                                      std::string("GET /sites/beta") + cDirectoryQuery + " HTTP/1.0",
                                      "GET /files/beta/first.fxf?x=1 HTTP/1.0"}));
}

}  // namespace
