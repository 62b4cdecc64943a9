/*
 * Checks the decoding of quoted-printable text line by line, with the decoded lines logged as
 * events. Offsets refer to the encoded input, so they run ahead of the decoded length. The later
 * tests cut the text inside escapes and blanks, where the maker must hold bytes back until it
 * knows what follows.
 */
#include "Platform/Universe/MIME/QuotedPrintableLineMaker.h"

#include <gtest/gtest.h>

#include "EventLog.h"

namespace {

std::string Decode(const std::string& text, const std::vector<size_t>& cuts = {}) {
  EventLog log;
  LineRecorder lines(log);
  QuotedPrintableLineMaker maker(lines);
  PushLines(maker, text, cuts);
  return log.Str();
}

// '=4F=4b' gives two bytes but ends at 6, the encoded length. An escape that is not valid stays as
// text, and so does the '=' of a soft line break: its break 5-7 is still reported, so joining the
// lines is not done at this stage.
TEST(QuotedPrintableLineMakerTest, DecodesEscapesAndDropsTrailingBlanks) {
  const struct {
    std::string text;
    std::string lines;
  } cases[] = {
      {"=4F=4b", "L{0 'OK' }6"},
      {"a=3db=3D", "L{0 'a=b=' }8"},
      {"=4G =G4 =", "L{0 '=4G =G4 =' }9"},
      {"soft=\r\nbreak", "L{0 'soft=' 5-7 'break' }12"},
      {"x  \t\r\ny", "L{0 'x' 4-6 'y' }7"},
      {"a  b \t", "L{0 'a  b' }6"},
      {"=C3=A9t=C3=A9", "L{0 '\\xc3\\xa9t\\xc3\\xa9' }13"},
      {"   ", "L{0 }3"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.text), c.lines) << c.text;
}

// In 'x=4F' cut at 3 the first piece ends in '=4', which can be decoded only when 'F' arrives. A
// line break ends the wait, so '=4' before CR LF comes out as text.
TEST(QuotedPrintableLineMakerTest, CompletesAnEscapeCutBetweenPiecesOfALine) {
  EXPECT_EQ(Decode("x=4F", {3}), "L{0 'xO' }4");
  EXPECT_EQ(Decode("x=4F", {2}), "L{0 'xO' }4");
  EXPECT_EQ(Decode("x=4Fy", {2, 3}), "L{0 'xOy' }5");
  EXPECT_EQ(Decode("x=4\r\nF", {3}), "L{0 'x=4' 3-5 'F' }6");
  EXPECT_EQ(Decode("x=", {2}), "L{0 'x=' }2");
  // Blanks are kept when more text follows in a later piece, dropped when the line ends.
  EXPECT_EQ(Decode("a  b", {2}), "L{0 'a  b' }4");
  EXPECT_EQ(Decode("a  \r\nb", {2}), "L{0 'a' 3-5 'b' }6");
  // Blanks cut an escape short: it stays text, in front of them.
  EXPECT_EQ(Decode("=4 F", {2, 3}), "L{0 '=4 F' }4");
}

TEST(QuotedPrintableLineMakerTest, GivesTheSameLinesWhereverTheTextIsCut) {
  const std::string text = "Caf=C3=A9 au lait=\r\n  =3D  \r\n=4 =ZZ x=\r\n\t=41=42=43  tail\t\r\n";
  const std::string whole = Decode(text);
  for (size_t cut = 1; cut < text.size(); ++cut) ASSERT_EQ(Decode(text, {cut}), whole) << cut;
  // Two neighbouring cuts isolate a single byte, so an escape can arrive as three separate pieces.
  for (size_t cut = 1; cut + 1 < text.size(); ++cut) ASSERT_EQ(Decode(text, {cut, cut + 1}), whole) << cut;
}

}  // namespace
