/*
 * Tests how a URL text is broken into parts, how its port is read and how two breakdowns compare.
 * Parts turns a breakdown into one string, so a single comparison shows both the values and which
 * parts are present. Scanning accepts a malformed port; the error comes only when Port is called.
 */
#include "Platform/Universe/URLs/URLInfo.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// A breakdown as text: each present part as name=value, absent parts left out.
std::string Parts(const char* text) {
  // Braces are needed: with parentheses this would declare a function that takes a ConstData named
  // text.
  URLInfo info{ConstData(text)};
  std::string s;
  if (info.HasScheme()) s += "scheme=" + MakeString(info.Scheme()) + " ";
  if (info.IsOpaque()) s += "opaque=" + MakeString(info.SchemeSpecificPart().EncodedText()) + " ";
  if (info.HasAuthority()) s += "authority=" + MakeString(info.Authority().EncodedText()) + " ";
  if (info.HasUserInfo()) s += "user=" + MakeString(info.UserInfo().EncodedText()) + " ";
  if (info.HasAuthority()) s += "host=" + MakeString(info.Host()) + " ";
  if (info.HasPort()) s += "port=" + std::to_string(info.Port()) + " ";
  if (info.HasPath()) s += "path=" + MakeString(info.Path().Text()) + " ";
  if (info.HasQuery()) s += "query=" + MakeString(info.Query().EncodedText()) + " ";
  if (info.HasFragment()) s += "fragment=" + MakeString(info.Fragment().EncodedText()) + " ";
  return s;
}

}  // namespace

TEST(URLInfoTest, ScansEveryPart) {
  struct Case {
    const char* text;
    const char* parts;
  } cases[] = {
      {"http://u:p@h:80/x?q#f", "scheme=http authority=u:p@h:80 user=u:p host=h port=80 path=/x query=q fragment=f "},
      {"", "path= "},
      {"http://host", "scheme=http authority=host host=host "},
      {"http://host/", "scheme=http authority=host host=host path=/ "},
      {"http://user@host:8080", "scheme=http authority=user@host:8080 user=user host=host port=8080 "},
      {"http://host:/x", "scheme=http authority=host: host=host path=/x "},
      {"mailto:a?b", "scheme=mailto opaque=a?b "},
      {"http://h/a?x/y:z", "scheme=http authority=h host=h path=/a query=x/y:z "},
      {"a/b:c", "scheme=a/b opaque=c "},
      {"g;x?y#s", "path=g;x query=y fragment=s "},
      {"//g/h", "authority=g host=g path=/h "},
      {"#a#b", "path= fragment=a#b "},
      {"file:////var/tmp", "scheme=file authority= host= path=//var/tmp "},
      {"file:/x", "scheme=file path=/x "},
      {"http://a@b@c/", "scheme=http authority=a@b@c user=a@b host=c path=/ "},
  };
  for (const Case& c : cases) EXPECT_EQ(Parts(c.text), c.parts) << c.text;
  // A port of 0 can mean an empty port, no port, an opaque URL or a written "0".
  EXPECT_EQ(URLInfo(ConstData("http://host:/x")).Port(), 0u);
  EXPECT_EQ(URLInfo(ConstData("http://host/x")).Port(), 0u);  // no port at all
  EXPECT_EQ(URLInfo(ConstData("mailto:someone")).Port(), 0u);
}

TEST(URLInfoTest, RefusesPortsThatAreNotThirtyTwoBitNumbers) {
  EXPECT_THROW(URLInfo(ConstData("http://h:80a/")).Port(), InvalidPortNumber);
  EXPECT_THROW(URLInfo(ConstData("http://h:99999999999/")).Port(), InvalidPortNumber);
  EXPECT_THROW(URLInfo(ConstData("http://h:4294967296/")).Port(), InvalidPortNumber);
  // The largest 32-bit value; one more is refused above. There is no limit at 65535, so 99999
  // passes too.
  EXPECT_EQ(URLInfo(ConstData("http://h:4294967295/")).Port(), 4294967295u);
  EXPECT_EQ(URLInfo(ConstData("http://h:99999/")).Port(), 99999u);
  // Only digits will do. A parser like strtoul would let the signs and the leading space through.
  for (const char* url : {"http://h:+80/", "http://h:-1/", "http://h: 80/", "http://h:80 /", "http://h:0x50/"})
    EXPECT_THROW(URLInfo(ConstData(url)).Port(), InvalidPortNumber) << url;
  EXPECT_EQ(URLInfo(ConstData("http://h:00080/")).Port(), 80u);
  EXPECT_EQ(URLInfo(ConstData("http://h:0/")).Port(), 0u);
}

// Decoding does not fold case, so "H" and "h" differ in scheme and host. In "mailto:a?b" the "?b"
// belongs to the opaque part, and a missing path is not equal to "/".
TEST(URLInfoTest, ComparesPartByPartAfterDecoding) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"HTTP://h/", "http://h/", false},
      {"http://h/%7e", "http://h/~", true},
      {"http://h/%7E", "http://h/~", true},
      {"http://H/", "http://h/", false},
      {"mailto:%61", "mailto:a", true},
      {"mailto:a", "mailto:a?b", false},
      {"http://h/a?q", "http://h/a", false},
      {"http://h/a#f", "http://h/a#%66", true},
      {"http://h", "http://h/", false},
      {"a/b", "a/%62", true},
      {"/a", "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(URLInfo(ConstData(c.a)) == URLInfo(ConstData(c.b)), c.equal) << c.a << " " << c.b;
  }
}
