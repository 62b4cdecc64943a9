/*
 * Pushes Content-Type values through a StructuredFieldMaker into a ContentTypeReceiver and checks
 * the type, the major type and the parameters it has kept. Parse uses a new receiver for each
 * value and returns a Parsed snapshot, so whole results can be compared and printed. Later tests
 * keep one receiver over several fields to check what is carried over, or put it behind the
 * message makers to see an exception pass through them.
 */
#include "Platform/Universe/MIME/ContentTypeReceiver.h"

#include <gtest/gtest.h>

#include "EventLog.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"

namespace {

struct Parsed {
  uint32_t type;
  uint32_t major;
  std::string boundary, typeParameter, charset, protocol;
  HashAlgorithmSet micalg;
  bool operator==(const Parsed& o) const {
    return type == o.type && major == o.major && boundary == o.boundary && typeParameter == o.typeParameter &&
           charset == o.charset && protocol == o.protocol && micalg == o.micalg;
  }
};

std::ostream& operator<<(std::ostream& out, const Parsed& p) {
  return out << "{" << p.type << ", " << p.major << ", '" << p.boundary << "', '" << p.typeParameter << "', '"
             << p.charset << "', '" << p.protocol << "', " << p.micalg << "}";
}

// Copies the written part of each buffer into strings, so the result stays usable after the local
// receiver in Parse is gone.
Parsed Read(const ContentTypeReceiver& r) {
  return {r.type.Value(),
          r.major,
          MakeString(r.boundary.Written()),
          MakeString(r.typeParameter.Written()),
          MakeString(r.charset.Written()),
          MakeString(r.protocol.Written()),
          r.micalg};
}

Parsed Parse(const std::string& value, const std::vector<size_t>& cuts = {}) {
  ContentTypeReceiver receiver;
  StructuredFieldMaker maker(receiver);
  Push(maker, value, cuts);
  return Read(receiver);
}

TEST(ContentTypeReceiverTest, BuildsTheTypeAndKeepsTheParameters) {
  const struct {
    std::string value;
    // The type number is 4096 times the major type plus the subtype's index: multipart/signed is 5
    // * 4096 + 11 = 20491. The charset is lowered, while boundary and type parameter keep their
    // case.
    Parsed expected;
  } cases[] = {
      {"multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha1; boundary=\"--b,1\"",
       {20491, 5, "--b,1", "", "", "application/pkcs7-signature", cHashSHA1}},
      {"Text/HTML", {3, 0, "", "", "", "", 0}},
      {"text", {0, 0, "", "", "", "", 0}},
      {"image", {0, 1, "", "", "", "", 0}},
      {"image/gif", {4096 + 1, 1, "", "", "", "", 0}},
      {"chemical/x-pdb", {28672, 7, "", "", "", "", 0}},
      {"text/plain; charset=ISO-8859-1", {0, 0, "", "", "iso-8859-1", "", 0}},
      {"multipart/mixed; boundary=\" a;b=c \"", {20480, 5, " a;b=c ", "", "", "", 0}},
      {"multipart/related; TYPE=\"Text/Plain\"; BOUNDARY=Ab", {20489, 5, "Ab", "Text/Plain", "", "", 0}},
      {"multipart/signed; micalg=\"SHA1, md5\"", {20491, 5, "", "", "", "", cHashSHA1 | cHashMD5}},
      {"multipart/signed; micalg=sha-256", {20491, 5, "", "", "", "", 0}},
      {"text/plain (a comment (nested) \\) still) ; charset=utf-8", {0, 0, "", "", "utf-8", "", 0}},
      {"multipart/mixed; unknown=1; boundary=x", {20480, 5, "x", "", "", "", 0}},
      {"text/rtf; boundary=a b", {6, 0, "a", "", "", "", 0}},
      {"multipart/mixed; boundary=a; =b", {20480, 5, "a", "", "", "", 0}},
      {"multipart/related; type=text/html; boundary=x", {20489, 5, "x", "text", "", "", 0}},
      {"multipart/signed; protocol=application/pkcs7-signature; micalg=sha1",
       {20491, 5, "", "", "", "application", cHashSHA1}},
  };
  // A major type without a subtype leaves the type at 0, as "image" shows with major 1. An
  // unquoted parameter value ends at the first blank or slash, so type=text/html keeps just
  // "text"; such values have to be quoted to arrive whole. Digest names that are not known add
  // nothing to the set.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.value), c.expected) << c.value;
}

TEST(ContentTypeReceiverTest, GivesTheSameResultWhereverTheValueIsCut) {
  const std::string value =
      "Multipart/Signed; protocol=\"application/x-pkcs7-signature\"; micalg=\"rsa-md5,sha1\"; "
      "charset=UTF-8; boundary=\"----=_Next 1\"";
  const Parsed whole = Parse(value);
  // The last value, 3, is the set of both digests, cHashSHA1 | cHashMD5.
  EXPECT_EQ(whole, (Parsed{20491, 5, "----=_Next 1", "", "utf-8", "application/x-pkcs7-signature", 3}));
  // Names, quoted strings and separators are each split somewhere by these cuts, so the lexer and
  // the receiver must both carry their state over calls.
  for (size_t cut = 1; cut < value.size(); ++cut) ASSERT_EQ(Parse(value, {cut}), whole) << cut;
}

TEST(ContentTypeReceiverTest, CutsOverlongParametersToTheirBuffers) {
  const std::string longBoundary(ContentTypeReceiver::cBoundaryCapacity + 20, 'b');
  const std::string longCharset(ContentTypeReceiver::cCharsetCapacity + 5, 'C');
  const Parsed parsed = Parse("multipart/mixed; boundary=" + longBoundary + "; charset=" + longCharset);
  // Boundary and charset are cut silently; a digest name that is too long throws instead, as the
  // last test shows.
  EXPECT_EQ(parsed.boundary, longBoundary.substr(0, ContentTypeReceiver::cBoundaryCapacity));
  EXPECT_EQ(parsed.charset, std::string(ContentTypeReceiver::cCharsetCapacity, 'c'));
  // A subtype name cut to the atom buffer is no longer the name it was.
  EXPECT_EQ(Parse("text/plain" + std::string(ContentTypeReceiver::cAtomCapacity, 'x')).type, 7u);
}

TEST(ContentTypeReceiverTest, ResetGivesTheDefaultAndCharacterSetFallsBackToUsAscii) {
  ContentTypeReceiver receiver;
  receiver.Reset(MIMEType::cMessageRFC822);
  EXPECT_EQ(receiver.type, MIMEType::cMessageRFC822);
  EXPECT_EQ(receiver.major, MIMEMajorType::cMessage);
  // No charset has been received after Reset, so the fallback is used.
  EXPECT_EQ(MakeString(receiver.CharacterSet()), "us-ascii");
  StructuredFieldMaker maker(receiver);
  Push(maker, "text/plain; charset=Latin1");
  EXPECT_EQ(MakeString(receiver.CharacterSet()), "latin1");
  // A field that is present starts again from text/plain.
  Push(maker, "foo");
  EXPECT_EQ(receiver.type, MIMEType::cTextPlain);
  // The major type records that "foo" is not known, although the type itself stays text/plain. The
  // charset of the field before must not survive either.
  EXPECT_EQ(receiver.major, MIMEMajorType::cUnknown);
  EXPECT_EQ(MakeString(receiver.CharacterSet()), "us-ascii");
}

TEST(ContentTypeReceiverTest, OverlongDigestNameLeavesThroughTheMessageMakers) {
  struct ContentTypeOnly : MessageReceiver {
    DataReceiver& StartField(unsigned long, ConstData name) override {
      // The name can be compared exactly because it arrives lower-cased. The call
      // lexer(contentType) ties the lexer to its target and gives the receiver for the field's
      // value; other fields go to a receiver that drops them.
      return name == ConstData("content-type") ? lexer(contentType) : DataReceiver::ignore;
    }
    ContentTypeReceiver contentType;
    StructuredFieldMaker lexer;
  };
  ContentTypeOnly receiver;
  MessageMaker maker(receiver);
  const std::string name20(HashAlgorithmReceiver::cNameCapacity, 'x');
  // A name that exactly fills the buffer is accepted, and one more character throws. The empty
  // line ends the header, so the field is complete by then.
  EXPECT_NO_THROW(PushLines(maker, "Content-Type: multipart/signed; micalg=" + name20 + "\n\n"));
  EXPECT_THROW(PushLines(maker, "Content-Type: multipart/signed; micalg=" + name20 + "y\n\n"), DataOverflow);
}

}  // namespace
