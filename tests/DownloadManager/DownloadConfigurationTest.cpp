// The order in which a configuration hands out each file's source URLs, in both modes.
// Expected URLs are built from the relay URL forms: relay/id/index, relay/type/value,
// and the file's own URL.
#include "DownloadManager/DownloadConfiguration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drains DownloadConfiguration's source cursor and compares the URLs it gives, in order, with
// expected ones put together from cRelay, an action id and a file index. Made turns a Mode into a
// configuration, and Sources calls GetNextSource on it until the answer is false. The cursor lives
// in the configuration and outlasts a Sources call, so a second pass gives nothing until
// ResetSourceList. The remaining tests check the defaults, the return to single source, copies and
// the static moniker flag.
const std::string cHex40 = "0123456789abcdef0123456789abcdef01234567";
// Names under .invalid are reserved and do not resolve; the tests compare URL text and fetch
// nothing.
const std::string cRelay = "http://relay.invalid:52311/bfdownloads";
const std::string cOwn = "http://site.invalid/files/patch.tar";

// The case table fills this by position: single, relay, checkHash, direct. An empty relay means
// that no relay is set.
struct Mode {
  bool single;
  std::string relay;
  bool checkHash, direct;
};

// Every URL the configuration gives until it answers false (at most five, so a cursor
// that never ends shows as a long list).
std::vector<std::string> Sources(DownloadConfiguration& configuration, unsigned long index,
                                 const std::string& hashValue, const std::string& hashType = "sha1") {
  // The record has a sha1 hash of its own, whatever hashValue and hashType say, so a test can tell
  // which of the two ends up in a relay URL.
  const DownloadFileInfo file(ConstData(cOwn.c_str()), ConstData("size:10"), ConstData(("sha1:" + cHex40).c_str()));
  std::vector<std::string> urls;
  Stringy url("untouched");
  // The size is tested first: after five URLs GetNextSource is not called again, url still holds
  // the marker, and the overlong list fails in the caller's comparison.
  while (urls.size() < 5 &&
         configuration.GetNextSource(url, index, file, Stringy(hashValue.c_str()), Stringy(hashType.c_str()))) {
    urls.push_back(url.GetText());
    // The marker is put back before each further call, so the check after the loop sees what the
    // refusing call did and not the URL before it.
    url = "untouched";
  }
  EXPECT_EQ(std::string(url.GetText()), "untouched") << "a false answer must leave the URL";
  return urls;
}

DownloadConfiguration Made(const Mode& setup, unsigned long actionId) {
  DownloadConfiguration configuration;
  // Has to come before SetSingleSource, because setting the relay switches the configuration back
  // to single source and would undo a multi-source setup.
  configuration.SetMirrorUrl(Stringy(setup.relay.c_str()), actionId);
  configuration.SetSingleSource(setup.single);
  configuration.SetCheckHash(setup.checkHash);
  configuration.SetDirect(setup.direct);
  return configuration;
}

TEST(DownloadConfiguration, StartsInSingleSourceModeWithoutRelay) {
  DownloadConfiguration configuration;
  EXPECT_TRUE(configuration.GetSingleSource());
  EXPECT_EQ(configuration.GetRelayUrl().GetLength(), 0u);
  EXPECT_EQ(configuration.GetActionId(), 0u);
  EXPECT_FALSE(configuration.GetCheckHash());
  EXPECT_FALSE(configuration.GetDirect());
  // With no relay the file's own URL is handed out although direct is off; in multi-source mode
  // the same settings give no URL.
  EXPECT_EQ(Sources(configuration, 1, cHex40), std::vector<std::string>{cOwn});
}

TEST(DownloadConfiguration, HandsOutSourcesInOrderInEachMode) {
  // 77 is the action id passed to Made and 3 the file index passed to Sources, hence relay/77/3.
  const std::string byIndex = cRelay + "/77/3";
  const std::string byHash = cRelay + "/sha1/" + cHex40;
  struct Case {
    Mode setup;
    std::string hashValue;
    std::vector<std::string> expected;
  } cases[] = {
      // Single source: one URL, whatever else is set.
      {{true, cRelay, false, false}, cHex40, {byIndex}},
      {{true, cRelay, true, true}, cHex40, {byIndex}},
      {{true, "", true, true}, cHex40, {cOwn}},
      {{true, "", false, false}, "", {cOwn}},
      // Multi-source: by hash, by index, own URL, each when it applies.
      {{false, cRelay, true, true}, cHex40, {byHash, byIndex, cOwn}},
      {{false, cRelay, true, false}, cHex40, {byHash, byIndex}},
      {{false, cRelay, false, true}, cHex40, {byIndex, cOwn}},
      {{false, cRelay, true, true}, "", {byIndex, cOwn}},
      {{false, cRelay, true, true}, "null", {byIndex, cOwn}},
      {{false, cRelay, true, true}, "NuLl", {byIndex, cOwn}},
      {{false, "", true, true}, cHex40, {cOwn}},
      {{false, "", true, false}, cHex40, {}},
      {{false, cRelay, false, false}, cHex40, {byIndex}},
  };
  for (const Case& c : cases) {
    DownloadConfiguration configuration = Made(c.setup, 77);
    const std::string label = std::string(c.setup.single ? "single" : "multi") + " relay '" + c.setup.relay +
                              "' hash " + (c.setup.checkHash ? "on" : "off") + " direct " +
                              (c.setup.direct ? "on" : "off") + " value '" + c.hashValue + "'";
    EXPECT_EQ(Sources(configuration, 3, c.hashValue), c.expected) << label;
    // Exhausted stays exhausted until the list restarts; then the same order again.
    EXPECT_TRUE(Sources(configuration, 3, c.hashValue).empty()) << label;
    // Rewinds the cursor and leaves the settings alone, so the third pass must equal the first.
    configuration.ResetSourceList();
    EXPECT_EQ(Sources(configuration, 3, c.hashValue), c.expected) << label;
  }
}

TEST(DownloadConfiguration, RelayByHashUsesTheGivenTypeAndValue) {
  DownloadConfiguration configuration = Made({false, cRelay, true, false}, 9);
  // Sources builds its record with sha1 and cHex40, so md5 in the first URL can come from the
  // arguments alone.
  const std::vector<std::string> urls = Sources(configuration, 1, "d41d8cd98f00b204e9800998ecf8427e", "md5");
  ASSERT_FALSE(urls.empty());
  EXPECT_EQ(urls[0], cRelay + "/md5/d41d8cd98f00b204e9800998ecf8427e");
}

TEST(DownloadConfiguration, SecondSourceInSingleModeIsRefusedSoARelayFailureIsNotRetriedDirect) {
  // Direct is on and the file has its own URL, so the refusal below is due to single-source mode
  // and not to a lack of further sources.
  DownloadConfiguration configuration = Made({true, cRelay, true, true}, 5);
  const DownloadFileInfo file(ConstData(cOwn.c_str()), ConstData(""), ConstData(""));
  Stringy url;
  ASSERT_TRUE(configuration.GetNextSource(url, 1, file, Stringy(), Stringy()));
  EXPECT_EQ(std::string(url.GetText()), cRelay + "/5/1");
  EXPECT_FALSE(configuration.GetNextSource(url, 1, file, Stringy(), Stringy()));
  configuration.ResetSourceList();
  ASSERT_TRUE(configuration.GetNextSource(url, 2, file, Stringy(), Stringy()));
  EXPECT_EQ(std::string(url.GetText()), cRelay + "/5/2");
}

TEST(DownloadConfiguration, SetMirrorUrlGoesBackToSingleSource) {
  DownloadConfiguration configuration;
  configuration.SetSingleSource(false);
  configuration.SetDirect(true);
  // The largest 32-bit id: it must show up in the URL as 4294967295, not as -1 or cut short.
  configuration.SetMirrorUrl(Stringy(cRelay.c_str()), 4294967295UL);
  EXPECT_TRUE(configuration.GetSingleSource());
  EXPECT_EQ(std::string(configuration.GetRelayUrl().GetText()), cRelay);
  EXPECT_EQ(configuration.GetActionId(), 4294967295u);
  // This pass uses up the cursor, so the copy made next starts out exhausted and needs its own
  // reset.
  EXPECT_EQ(Sources(configuration, 12, ""), std::vector<std::string>{cRelay + "/4294967295/12"});
  // A copy carries the cursor with it, and goes on independently.
  DownloadConfiguration copy = configuration;
  copy.ResetSourceList();
  EXPECT_EQ(Sources(copy, 1, "").size(), 1u);
  // Still empty: resetting and draining the copy has not moved the original's cursor.
  EXPECT_TRUE(Sources(configuration, 1, "").empty());
}

TEST(DownloadConfiguration, KeepsTheProcessWideUrlMonikerFlag) {
  // The flag is static and outlives the test, so its old value is put back at the end; the EXPECT
  // checks do not return early, so that line is reached even when one fails.
  const bool before = DownloadConfiguration::GetUseUrlMoniker();
  DownloadConfiguration::SetUseUrlMoniker(true);
  EXPECT_TRUE(DownloadConfiguration::GetUseUrlMoniker());
  DownloadConfiguration::SetUseUrlMoniker(false);
  EXPECT_FALSE(DownloadConfiguration::GetUseUrlMoniker());
  DownloadConfiguration::SetUseUrlMoniker(before);
}

}  // namespace
