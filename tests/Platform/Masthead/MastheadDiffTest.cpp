// The change text between two mastheads, byte for byte: DiffString's line breaking and
// DiffMastheads' entries, labels and order.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Masthead/Masthead.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

std::string Diff(const char* label, const std::string& oldValue, const std::string& newValue, long width) {
  Stringy out("before|");
  Masthead::DiffString(label, Stringy(ConstData(oldValue.data(), oldValue.size())),
                       Stringy(ConstData(newValue.data(), newValue.size())), out, width);
  return MakeString(out);
}

struct DiffCase {
  const char* label;
  std::string oldValue;
  std::string newValue;
  long width;
  std::string appended;
};

TEST(MastheadDiffString, AppendsTheTableOfEntries) {
  const std::string word100(100, 'w'), text65(65, 'd');
  const std::string text66 = std::string(40, 'a') + " " + std::string(25, 'b');
  const DiffCase cases[] = {
      {"Subject: ", "same", "same", -1, ""},
      {"Subject: ", "", "", 80, ""},
      {"Subject: ", "old", "new value", -1, "Subject: new value\r\n"},
      {"Subject: ", "old", "", -1, "Subject: \r\n"},
      // Unbroken whenever label and value fit below the width.
      {"Subject: ", "old", "short", 80, "Subject: short\r\n"},
      // One word longer than the width is cut after the width.
      {"Label: ", "", word100, 80, "Label: " + word100.substr(0, 80) + "\r\n" + word100.substr(80) + "\r\n\r\n"},
      // The blank stays as the first character of the next line.
      {"abcd", "", "ab cd", 4, "abcdab\r\n cd\r\n\r\n"},
      {"abcd", "", "ab\tcd", 4, "abcdab\r\n\tcd\r\n\r\n"},
      // A blank as a line's first character is no break position.
      {"L", "", " abcdefg", 4, "L abc\r\ndefg\r\n\r\n"},
      // A line feed ends its line as it stands.
      {"D:\r\n", "", "line one\nline two is longer", 10, "D:\r\nline one\nline two\r\n is\r\n longer\r\n\r\n"},
      // An empty value that is broken gives the closing line end alone.
      {"Description:\r\n", "old", "", 5, "Description:\r\n\r\n"},
      // A 65-character description fits with the 14 of its label; 66 go through breaking.
      {"Description:\r\n", "", text65, 80, "Description:\r\n" + text65 + "\r\n"},
      {"Description:\r\n", "", text66, 80, "Description:\r\n" + text66 + "\r\n\r\n"},
      // Width 0 does not break.
      {"W: ", "", "a b c", 0, "W: a b c\r\n"},
      // Bytes after a NUL count: the values differ.
      {"N: ", std::string("a\0b", 3), std::string("a\0c", 3), -1, std::string("N: a\0c\r\n", 8)},
  };
  for (const DiffCase& c : cases) {
    EXPECT_EQ(Diff(c.label, c.oldValue, c.newValue, c.width), "before|" + c.appended)
        << c.label << " | " << c.newValue << " | " << c.width;
  }
}

TEST(MastheadDiffString, BreaksALongDescriptionIntoLinesOfAtMostTheWidth) {
  std::string text;
  for (int i = 0; text.size() < 400; ++i) text += "word" + std::to_string(i) + (i % 7 == 6 ? "\t" : " ");
  const std::string out = Diff("Description:\r\n", "", text, 80).substr(7);
  // Every line holds at most 80 characters, the last line is empty, and without the
  // breaks the text is the value itself.
  std::string joined;
  size_t at = std::string("Description:\r\n").size();
  int lines = 0;
  while (at < out.size()) {
    const size_t end = out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - at, 80u);
    joined += out.substr(at, end - at);
    at = end + 2;
    ++lines;
  }
  EXPECT_GT(lines, 5);
  EXPECT_TRUE(out.size() >= 4 && out.compare(out.size() - 4, 4, "\r\n\r\n") == 0);
  EXPECT_EQ(joined, text);
}

Masthead WithSigners(std::initializer_list<const char*> signers) {
  Masthead masthead;
  for (const char* signer : signers) masthead.AddSigner(signer);
  return masthead;
}

std::string DiffSigners(std::initializer_list<const char*> oldSigners, std::initializer_list<const char*> newSigners) {
  Stringy out;
  Masthead::DiffMastheads(WithSigners(oldSigners), FileLocation(), WithSigners(newSigners), FileLocation(), out);
  return MakeString(out);
}

const std::string cIndent = "\r\n          ";

TEST(MastheadDiffMastheads, ShowsEachComponentOfTheNewSigners) {
  EXPECT_EQ(DiffSigners({}, {"/C=XX/O=Org/CN=Site"}), "Signed by: " + cIndent + "Country: XX" + cIndent +
                                                          "Organization: Org" + cIndent + "Common Name: Site\r\n");
  EXPECT_EQ(DiffSigners({"/CN=a"}, {"/CN=a"}), "");
  EXPECT_EQ(DiffSigners({"/CN=a"}, {"/CN=a", "/X=unknown/OU=Unit"}),
            "Signed by: " + cIndent + "Common Name: a\r\nAuthorized by: " + cIndent + "/X=unknown" + cIndent +
                "Organizational Unit: Unit\r\n");
  EXPECT_EQ(DiffSigners({"/CN=a"}, {""}), "Signed by: \r\n");
  // A value may hold "/" as long as it holds no "=".
  EXPECT_EQ(DiffSigners({}, {"/name=GatherURL:http://127.0.0.1/a/b/CN=x/name=Sitename:Alpha"}),
            "Signed by: " + cIndent + "Gather URL: http://127.0.0.1/a/b" + cIndent + "Common Name: x" + cIndent +
                "Site Name: Alpha\r\n");
  // A value holding "=" stays with its component up to the next "/" before an "=".
  EXPECT_EQ(DiffSigners({}, {"/CN=a=b/O=c"}),
            "Signed by: " + cIndent + "Common Name: a=b" + cIndent + "Organization: c\r\n");
}

TEST(MastheadDiffMastheads, LabelsEveryComponentPrefix) {
  EXPECT_EQ(DiffSigners({}, {"/L=Town/ST=State/Email=a@b/name=RetiredURL:http://h/r/name=Hash:sha1"
                             "/name=X-Sorvel-Site-Location:http://h/l/Other=x"}),
            "Signed by: " + cIndent + "Locality: Town" + cIndent + "State: State" + cIndent + "Email: a@b" + cIndent +
                "Retired URL: http://h/r" + cIndent + "Hash Algorithm: sha1" + cIndent +
                "Old Version Gather URL: http://h/l" + cIndent + "/Other=x\r\n");
}

TEST(MastheadDiffMastheads, ListsEveryChangedFieldInOrderWithTheNewValues) {
  test_support::ScratchFolder scratch;
  const std::string description = scratch / "new.mh";
  ASSERT_TRUE(test_support::WriteWholeFile(description, "head|the new description|tail"));
  Masthead before;
  before.organization = "Same";
  before.AddCertRetiredURL(URL(ConstData("http://127.0.0.1/r1")));
  Masthead after;
  after.organization = "Same";
  after.from = "From text";
  after.subject = "Subject text";
  after.webPage = "http://127.0.0.1/web";
  after.organizationCommonName = "Common";
  after.bulletinBoard = "Board";
  after.gatherURL = URL(ConstData("http://127.0.0.1/gather#part"));
  after.updateFrequency = TimeInterval::Day();
  after.date = "Today";
  after.AddCertRetiredURL(URL(ConstData("http://127.0.0.1/r1")));
  after.AddCertRetiredURL(URL(ConstData("http://127.0.0.1/r2")));
  after.AddSigner("/CN=Signer");
  after.parts.descriptionBegin = 5;
  after.parts.descriptionEnd = 24;
  Stringy out("discarded");
  Masthead::DiffMastheads(before, FileLocation(), after, description.c_str(), out);
  EXPECT_EQ(MakeString(out),
            "From: From text\r\n"
            "Subject: Subject text\r\n"
            "Website: http://127.0.0.1/web\r\n"
            "Organization Common Name: Common\r\n"
            "BBS: Board\r\n"
            "GatherURL: http://127.0.0.1/gather#part\r\n"
            "Update Frequency: New interval\r\n"
            "Date: Today\r\n"
            "Retired URL: http://127.0.0.1/r1\r\n"
            "Retired URL: http://127.0.0.1/r2\r\n"
            "Signed by: \r\n          Common Name: Signer\r\n"
            "Description:\r\nthe new description\r\n");
  // The same URLs in the same order are no change.
  Masthead same;
  same.AddCertRetiredURL(URL(ConstData("http://127.0.0.1/r1")));
  Masthead::DiffMastheads(before, FileLocation(), same, FileLocation(), out);
  EXPECT_EQ(MakeString(out), "Organization: \r\n");
}

TEST(MastheadDiffMastheads, LetsTheFileErrorOfADescriptionPassWithTheEntriesSoFar) {
  Masthead before;
  Masthead after;
  after.subject = "new";
  after.parts.descriptionBegin = 10;
  after.parts.descriptionEnd = 20;
  test_support::ScratchFolder scratch;
  const std::string missing = scratch / "missing.mh";
  Stringy out;
  EXPECT_THROW(Masthead::DiffMastheads(before, FileLocation(), after, missing.c_str(), out), FileNotFoundError);
  EXPECT_EQ(MakeString(out), "Subject: new\r\n");
  const std::string shorter = scratch / "short.mh";
  ASSERT_TRUE(test_support::WriteWholeFile(shorter, "0123456789abc"));
  EXPECT_THROW(Masthead::DiffMastheads(before, FileLocation(), after, shorter.c_str(), out), EndOfFileError);
}

}  // namespace
