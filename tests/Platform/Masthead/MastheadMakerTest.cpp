// The masthead entity maker and the part locator, fed with entity texts as the signed
// reader delivers them: which entities are mastheads, which fields count, and where the
// parts lie.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Masthead/MastheadErrors.h"
#include "Platform/Masthead/MastheadHeaderSet.h"
#include "tests/Platform/Masthead/MastheadFixtures.h"

namespace {

using masthead_fixtures::CountingGuard;
using masthead_fixtures::ReadEntity;

// Records the names the maker hands to the collector, and its resets.
class RecordingHeaders : public MastheadHeaderReceiver {
public:
  void Reset() override {
    // Clearing the names here means that a test sees just those handed over since the latest
    // reset.
    ++resets;
    names.clear();
  }
  DataReceiver& StartField(unsigned long, ConstData name) override {
    // The semicolon after each name lets one string comparison check the spelling, number and
    // order of the fields. The value is sent to the ignoring receiver, since these tests look at
    // names alone.
    names += MakeString(name) + ";";
    return DataReceiver::ignore;
  }
  int resets = 0;
  std::string names;
};

// A signed wrapper around the entity, with a signature part that is never checked.
std::string Wrapped(const std::string& entity, int level) {
  // The level goes into the boundary because nested multiparts need different ones: with a shared
  // boundary the inner delimiter lines would end the outer part. It also goes into the X-Outer
  // header, a field that must not survive the unwrapping.
  const std::string boundary = "wrap" + std::to_string(level);
  return "Content-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; micalg=sha1; boundary=" +
         boundary + "\r\nX-Outer-" + std::to_string(level) + ": outer\r\n\r\n--" + boundary + "\r\n" + entity +
         "\r\n--" + boundary + "\r\nContent-Type: application/x-pkcs7-signature\r\n\r\nnot a signature\r\n--" +
         boundary + "--\r\n";
}

// The only part has no header lines, so the blank line follows its delimiter at once. Such a part
// is text by the MIME default and therefore serves as the description.
const char cMinimalEntity[] =
    "Content-Type: multipart/related; boundary=b; type=\"Application/x-Sorvel-Site-Masthead\"\r\n"
    "X-Sorvel-Site-Name: Inner\r\n"
    "\r\n"
    "--b\r\n"
    "\r\n"
    "Description.\r\n"
    "--b--\r\n";

// Case and parameter order must not matter, and the closing delimiter alone is body enough, so a
// masthead without parts is accepted. The recorded names hold "subject;" and nothing else:
// Content-Type decides the kind of entity and is not handed on as a field.
TEST(MastheadMaker, AcceptsTheMastheadTypeInAnyCase) {
  for (const char* contentType : {"multipart/related; type=\"Application/x-Sorvel-Site-Masthead\"; boundary=b",
                                  "Multipart/Related; type=\"application/x-sorvel-site-masthead\"; boundary=b",
                                  "MULTIPART/RELATED; boundary=b; TYPE=\"APPLICATION/X-SORVEL-SITE-MASTHEAD\""}) {
    RecordingHeaders headers;
    EXPECT_NO_THROW(
        ReadEntity(std::string("Content-Type: ") + contentType + "\r\nSubject: s\r\n\r\n--b--\r\n", headers))
        << contentType;
    EXPECT_EQ(headers.names, "subject;") << contentType;
  }
}

// Each type fails in one respect: a letter too many in the type parameter, no type parameter, the
// wrong multipart subtype, a plain single part, and the masthead type used as the content type
// itself. An entity without any Content-Type is refused too.
TEST(MastheadMaker, RefusesEveryOtherEntity) {
  for (const char* contentType : {
           "multipart/related; type=\"application/x-sorvel-site-mastheads\"; boundary=b",
           "multipart/related; boundary=b",
           "multipart/mixed; type=\"Application/x-Sorvel-Site-Masthead\"; boundary=b",
           "text/plain",
           "application/x-sorvel-site-masthead",
       }) {
    RecordingHeaders headers;
    EXPECT_THROW(ReadEntity(std::string("Content-Type: ") + contentType + "\r\n\r\n--b--\r\n", headers), NotAMasthead)
        << contentType;
  }
  RecordingHeaders headers;
  EXPECT_THROW(ReadEntity("Subject: no content type\r\n\r\nbody\r\n", headers), NotAMasthead);
}

TEST(MastheadMaker, OpensSignedWrappersAndKeepsOnlyTheInnermostFields) {
  CountingGuard guard;
  MastheadHeaderSet headers(guard);
  MastheadPartSet parts;
  const std::string text = Wrapped(Wrapped(cMinimalEntity, 1), 2);
  ReadEntity(text, headers, parts);
  EXPECT_EQ(MakeString(headers.Text(MastheadHeaderSet::cSiteName)), "Inner");
  ASSERT_TRUE(parts.HasDescription());
  // Positions count from the start of the whole text, wrappers included, so they can be applied to
  // it directly. The line break before a delimiter belongs to the delimiter, which is why the
  // description ends at its full stop.
  EXPECT_EQ(text.substr(parts.descriptionBegin, parts.descriptionEnd - parts.descriptionBegin), "Description.");

  // Read again with the recorder, because the header set drops unlisted names and could not show
  // whether an X-Outer field had been left among the fields.
  RecordingHeaders recorded;
  ReadEntity(text, recorded);
  EXPECT_EQ(recorded.names, "x-sorvel-site-name;");
}

TEST(MastheadMaker, FollowsWrappersUpToTheNestingLimit) {
  std::string text = cMinimalEntity;
  // Each pass wraps the result of the one before, so the text ends with exactly
  // cMastheadNestingLimit wrappers and must still be read.
  for (size_t level = 1; level <= cMastheadNestingLimit; ++level) text = Wrapped(text, static_cast<int>(level));
  RecordingHeaders headers;
  EXPECT_NO_THROW(ReadEntity(text, headers));
  EXPECT_EQ(headers.names, "x-sorvel-site-name;");
  // One wrapper beyond the limit. Level 0 is not used by the loop, so its boundary differs from
  // all those inside.
  text = Wrapped(text, 0);
  EXPECT_THROW(ReadEntity(text, headers), NotAMasthead);
}

// The body text of each role, as the positions give it.
struct Located {
  // The parts must end in CR LF, because the closing delimiter is appended directly and has to
  // begin a line.
  explicit Located(const std::string& parts) {
    text = "Content-Type: multipart/related; type=\"Application/x-Sorvel-Site-Masthead\"; boundary=p\r\n\r\n" + parts +
           "--p--\r\n";
    MastheadHeaderReceiver ignored;
    ReadEntity(text, ignored, set);
  }
  // The end is exclusive. A role that was not found has both positions at 0 and gives an empty
  // string.
  std::string Body(uint32_t begin, uint32_t end) const { return text.substr(begin, end - begin); }
  std::string Image() const { return Body(set.imageBegin, set.imageEnd); }
  std::string Description() const { return Body(set.descriptionBegin, set.descriptionEnd); }
  std::string OperatorList() const { return Body(set.operatorListBegin, set.operatorListEnd); }

  std::string text;
  MastheadPartSet set;
};

// The positions mark the body as it stands in the text: the base64 is not decoded and keeps its
// inner line break. Parameters such as charset do not affect the role, and the Content-ID is
// compared in any case. A text part becomes the operator list through that ID, otherwise the
// description.
TEST(MastheadPartLocator, FindsEachRoleByContentTypeAndContentID) {
  Located located(
      "--p\r\nContent-Type: image/x-bmp\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\nAwQF\r\n"
      "--p\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe description.\r\n"
      "--p\r\nContent-Type: text/plain\r\nContent-ID: Operator-LIST\r\n\r\nversion=2\r\n:seq=1:\r\n"
      "--p\r\nContent-Type: application/octet-stream\r\n\r\nnot recorded\r\n");
  EXPECT_EQ(located.Image(), "AAEC\r\nAwQF");
  EXPECT_EQ(located.Description(), "The description.");
  EXPECT_EQ(located.OperatorList(), "version=2\r\n:seq=1:");
}

// If the ID lingered, the second text part would also be taken for the operator list. It would
// replace the positions of the first, and no description would be found.
TEST(MastheadPartLocator, ForgetsTheContentIDOfATextPartAfterIt) {
  Located located(
      "--p\r\nContent-Type: text/plain\r\nContent-ID: operator-list\r\n\r\nversion=2\r\n"
      "--p\r\nContent-Type: text/plain\r\n\r\nThe description.\r\n");
  EXPECT_EQ(located.OperatorList(), "version=2");
  EXPECT_EQ(located.Description(), "The description.");
}

TEST(MastheadPartLocator, TakesTheLaterPartOfARoleAndTextWithoutContentType) {
  Located located(
      "--p\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
      "--p\r\n\r\nsecond\r\n");
  EXPECT_EQ(located.Description(), "second");
  EXPECT_FALSE(located.set.HasImage());
  EXPECT_FALSE(located.set.HasOperatorList());
  EXPECT_EQ(located.set.imageBegin, 0u);
  EXPECT_EQ(located.set.operatorListEnd, 0u);
}

// A signed part stands for its first inner part. The signature position holds a text part here on
// purpose: as the later one it would replace "plain" if the locator looked at it.
TEST(MastheadPartLocator, LocatesTheFirstPartOfASignedPart) {
  Located located(
      "--p\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
      "--p\r\nContent-Type: multipart/signed; boundary=s\r\n\r\n"
      "--s\r\nContent-Type: image/x-bmp\r\n\r\nAAEC\r\n"
      "--s\r\nContent-Type: text/plain\r\n\r\nthe signature part is no description\r\n--s--\r\n");
  EXPECT_EQ(located.Image(), "AAEC");
  EXPECT_EQ(located.Description(), "plain");
}

// Binding alone has to clear the set, before any data arrives, so that positions from an earlier
// reading cannot be applied to another text. A single 7 left in any of the six fields would make
// the sum differ from 0.
TEST(MastheadPartLocator, BindingZeroesThePositions) {
  MastheadPartSet set;
  set.imageBegin = set.imageEnd = set.descriptionBegin = set.descriptionEnd = 7;
  set.operatorListBegin = set.operatorListEnd = 7;
  MastheadPartLocator locator;
  locator(set);
  EXPECT_EQ(set.imageBegin + set.imageEnd + set.descriptionBegin + set.descriptionEnd + set.operatorListBegin +
                set.operatorListEnd,
            0u);
}

}  // namespace
