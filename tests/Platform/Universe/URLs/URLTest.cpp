#include "Platform/Universe/URLs/URL.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/URLs/URLInfo.h"
#include "tests/TestSupport/PeerProcess.h"

namespace {

using peer_process::RunPython;
using peer_process::SplitLines;

std::string Text(const URL& url) { return MakeString(url.TextWithFragment()); }

std::string Resolve(const char* reference, const char* base) {
  return Text(URL(ConstData(reference)) + URL(ConstData(base)));
}

const char cBase[] = "http://a/b/c/d;p?q#f";

}  // namespace

// The RFC 2396 examples on which our resolution and urllib.parse.urljoin agree.
TEST(URLTest, ResolvesLikeUrljoinOnTheCommonExamples) {
  std::vector<std::string> references = {
      "g:h", "g",          "./g", "g/", "/g",  "g?y", "#s",     "g#s",   "g?y#s",     ";x",
      "g;x", "g;x?y#s",    ".",   "./", "..",  "../", "../g",   "../..", "../../",    "../../g",
      "",    "../../../g", "g.",  ".g", "g..", "..g", "./../g", "g/./h", "g;x=1/./y", "ftp://x/y",
  };
  std::string input;
  for (const std::string& r : references) input += r + "\n";
  std::string output = RunPython(std::string("import sys, urllib.parse\n"
                                             "for r in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
                                             "    print(urllib.parse.urljoin('") +
                                     cBase + "', r))\n",
                                 input);
  std::vector<std::string> joined = SplitLines(output);
  ASSERT_EQ(joined.size(), references.size());
  for (size_t i = 0; i < references.size(); ++i)
    EXPECT_EQ(Resolve(references[i].c_str(), cBase), joined[i]) << references[i];
}

// Where this resolution keeps its own simpler rules.
TEST(URLTest, KeepsItsOwnRulesWhereUrljoinDiffers) {
  struct Case {
    const char* reference;
    const char* base;
    const char* expected;
  } cases[] = {
      {"//g", cBase, "http://g/"},                     // an authority is always followed by "/"
      {"?y", cBase, "http://a/b/c/?y"},                // RFC 2396: the last segment goes
      {"g/../h", cBase, "http://a/b/c/g/../h"},        // only leading ".." consume segments
      {"./g/.", cBase, "http://a/b/c/g"},              // a later "." is dropped, with its "/"
      {"/./g", cBase, "http://a/./g"},                 // an absolute path is taken as it is
      {"../../../../g", cBase, "http://a/../g"},       // surplus ".." beyond the root stays
      {"../../../g", "http://a/b/c/d", "http://a/g"},  // ... but those that meet segments go
      {"%2E%2E/g", cBase, "http://a/b/g"},             // encoded dots are dots
      {"g", "http://host", "http://host/g"},           // a base without a path has an empty one
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.reference, c.base), c.expected) << c.reference;
}

// Without an authority, a merged path that starts with an empty segment must not be
// written as "scheme://", which would read back with that segment as a host.
TEST(URLTest, AMergedPathNeverBecomesAnAuthority) {
  struct Case {
    const char* reference;
    const char* base;
    const char* expected;
  } cases[] = {
      {".//x", "s:/p", "s:/.//x"},
      {"..//x", "file:/a/b", "file:/.//x"},
      {".//x", "http://a/p", "http://a//x"},  // with an authority the path stays as it is
  };
  for (const Case& c : cases) {
    URL resolved = URL(ConstData(c.reference)) + URL(ConstData(c.base));
    EXPECT_EQ(Text(resolved), c.expected) << c.reference << " on " << c.base;
    URLInfo info(resolved.TextWithFragment());
    EXPECT_EQ(info.HasAuthority(), std::string(c.base).find("//") != std::string::npos) << c.reference;
  }
}

TEST(URLTest, PlusEqualsLeavesAnAbsoluteURLAlone) {
  URL url(ConstData("http://x/y"));
  url += URL(ConstData(cBase));
  EXPECT_EQ(Text(url), "http://x/y");
  URL relative(ConstData("z"));
  relative += URL(ConstData("http://x/y"));
  EXPECT_EQ(Text(relative), "http://x/z");
}

TEST(URLTest, CopiesAndReassignsItsText) {
  URL empty;
  EXPECT_TRUE(empty.TextWithFragment().IsEmpty());
  URL url(ConstData("http://long/text"));
  URL copy(url);
  url = ConstData("http://a");
  EXPECT_EQ(Text(url), "http://a");
  url = ConstData("http://a-much-longer-text/");
  EXPECT_EQ(Text(url), "http://a-much-longer-text/");
  EXPECT_EQ(Text(copy), "http://long/text");
  url = ConstData("");
  EXPECT_EQ(url.Length(), 0u);
}

TEST(URLTest, ComparesTextsThenBreakdowns) {
  EXPECT_TRUE(URL(ConstData("http://h/%7e")) == URL(ConstData("http://h/~")));
  EXPECT_FALSE(URL(ConstData("HTTP://h/")) == URL(ConstData("http://h/")));
  EXPECT_TRUE(URL() == URL(ConstData("")));
}

TEST(URLTest, FileURLsNameLocationsBothWays) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"/var/tmp/a b", "file:////var/tmp/a%20b"},
      {"", "file:///"},
      {"var/tmp", "file:///var/tmp"},
      {"/x/100%/k:v;p", "file:////x/100%25/k:v%3bp"},
  };
  for (const Case& c : cases) {
    URL url = MakeFileURL(FileLocation(c.path));
    EXPECT_EQ(Text(url), c.url);
    EXPECT_TRUE(IsLocalFile(url));
    EXPECT_STREQ(ResolveFileURL(url).FullPathName(), c.path);
  }
  // Only resolved: parameters are dropped and an unfinished escape stays text.
  const Case resolvedOnly[] = {
      {"a/b", "file:///a;type=d/b"},
      {"/srv/100%", "file:////srv/100%"},
      {"/srv/x%4/y", "file:////srv/x%4/y"},
  };
  for (const Case& c : resolvedOnly)
    EXPECT_STREQ(ResolveFileURL(URL(ConstData(c.url))).FullPathName(), c.path) << c.url;
  EXPECT_TRUE(IsLocalFile(URL(ConstData("FILE://h/x"))));
  EXPECT_FALSE(IsLocalFile(URL(ConstData("file:/x"))));
  EXPECT_FALSE(IsLocalFile(URL()));
}
