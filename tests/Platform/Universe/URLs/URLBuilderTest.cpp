/*
 * Checks that a builder joins URL parts in the order they are added, supplies the separators and
 * encodes characters a part cannot hold. ReleaseResult hands over the text and leaves the builder
 * empty, which lets one builder serve several blocks in a test.
 */
#include "Platform/Universe/URLs/URLBuilder.h"

#include <string>

#include <gtest/gtest.h>

namespace {
std::string Text(const URL& url) { return MakeString(url.TextWithFragment()); }
}  // namespace

TEST(URLBuilderTest, BuildsPartsInOrder) {
  URLBuilder b;
  b.AddScheme("http");
  b.AddAuthority("h");
  b.AddPath(URLPath(ConstData("/x/y")));
  EXPECT_EQ(Text(b.ReleaseResult()), "http://h/x/y");

  b.AddScheme("http");
  b.AddHost("h");
  b.AddPort(8080);
  EXPECT_EQ(Text(b.ReleaseResult()), "http://h:8080");

  b.AddScheme("http");
  b.AddUserInfo("u:p w");
  b.AddHost("h");
  // The path has no leading slash, so the builder must put one between host and path.
  b.AddPath(URLPath(ConstData("a")));
  b.AddQuery("q r");
  b.AddFragment("f#");
  EXPECT_EQ(Text(b.ReleaseResult()), "http://u:p%20w@h/a?q%20r#f%23");

  b.AddScheme("mailto");
  b.AddOpaquePart("a b@c");
  EXPECT_EQ(Text(b.ReleaseResult()), "mailto:a%20b@c");
}

// A relative path starting with "a:b" would read as scheme "a", so that colon becomes %3a. After
// "x/" it can no longer end a scheme and stays as it is.
TEST(URLBuilderTest, EncodesAColonOnlyWhereItCouldEndAScheme) {
  URLBuilder b;
  b.MakePathRelative();
  b.AddPathComponentName("a:b");
  EXPECT_EQ(Text(b.ReleaseResult()), "a%3ab");

  b.MakePathRelative();
  b.AddPathComponentName("x");
  b.AddPathComponentName("a:b");
  EXPECT_EQ(Text(b.ReleaseResult()), "x/a:b");

  // Already-encoded segments keep their escapes; only the risky ":" is encoded.
  b.MakePathRelative();
  b.AddPath(URLPath(ConstData("c:%41/d:e")));
  EXPECT_EQ(Text(b.ReleaseResult()), "c%3a%41/d:e");

  b.MakePathRelative();
  // URLEncodedData marks the text as already encoded, so %20 stays and does not become %2520.
  b.AddPathComponentName(URLEncodedData(ConstData("p:%20")));
  b.AddPathComponentParameter("k=v w");
  EXPECT_EQ(Text(b.ReleaseResult()), "p%3a%20;k=v%20w");
}

TEST(URLBuilderTest, GrowsPastTheInlineArrayAndHandsTheTextOver) {
  // Three names of this length make a URL of 3020 characters.
  std::string longName(1000, 'n');
  URLBuilder b;
  b.AddScheme("http");
  b.AddAuthority("host");
  for (int i = 0; i < 3; ++i) b.AddPathComponentName(ConstData(longName.data(), longName.size()));
  b.AddQuery("a b");
  URL url = b.ReleaseResult();
  std::string expected = "http://host/" + longName + "/" + longName + "/" + longName + "?a%20b";
  EXPECT_EQ(Text(url), expected);
  EXPECT_EQ(url.Length(), expected.size());
  // The builder starts again empty after handing over its text.
  b.AddScheme("x");
  EXPECT_EQ(Text(b.ReleaseResult()), "x:");
  EXPECT_EQ(b.ReleaseResult().Length(), 0u);
}
