/*
 * Checks how file extensions and numbered kinds map to each other, and how the text helpers cut an
 * extension or a bare name out of a path. An extension is classified whatever its case, while a
 * kind gives back one fixed extension or empty text. The cases work on text alone, so they need no
 * scratch folder.
 */
#include "Platform/Universe/Files/AdviceFileTypes.h"

#include <gtest/gtest.h>

#include "Platform/Universe/Files/FileLocation.h"

namespace {

TEST(AdviceFileTypesTest, ClassifiesExtensionsIgnoringCase) {
  struct Case {
    const char* extension;
    uint32_t kind;
  } cases[] = {
      {".slm", 0}, {".slg", 1}, {".SLF", 2}, {".htm", 3},  {".HTML", 3}, {".txt", 4}, {".log", 5},
      {".so", 6},  {".dat", 7}, {"", 8},     {".bkg", 11}, {".tmp", 11}, {"slf", 11},
  };
  // The dot is part of the extension: ".SLF" gives 2, but "slf" falls to 11 as ".tmp" does. Empty
  // text has a kind of its own, 8.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(AdviceFileTypes::TypeOfExtension(c.extension).Value(), c.kind);
  }
}

// The way back loses information: ".html" is classified like ".htm", yet only ".htm" is returned.
TEST(AdviceFileTypesTest, ExtensionOfTypeGivesTheFirstRowOfTheKind) {
  EXPECT_STREQ(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::HTML()), ".htm");
  EXPECT_STREQ(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::Log()), ".log");
  EXPECT_STREQ(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::Notation()), ".dat");
  EXPECT_STREQ(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::Site()), "");
  EXPECT_STREQ(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::Profile()), "");
  EXPECT_STREQ(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::Preferences()), "");
  EXPECT_STREQ(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::Miscellany()), "");
}

// Code that has to recognise this kind cannot use ==; it has to compare Value(), as the first test
// does.
TEST(AdviceFileTypesTest, MiscellanyEqualsNothingNotEvenItself) {
  EXPECT_FALSE(AdviceFileTypes::Miscellany() == AdviceFileTypes::Miscellany());
  EXPECT_TRUE(AdviceFileTypes::Miscellany() != AdviceFileTypes::Miscellany());
  EXPECT_FALSE(AdviceFileTypes::Miscellany() == AdviceFileTypes::Text());
  EXPECT_TRUE(AdviceFileTypes::Log() == AdviceFileTypes::Log());
  EXPECT_TRUE(AdviceFileTypes::Log() != AdviceFileTypes::Text());
}

TEST(AdviceFileTypesTest, FileExtensionLooksOnlyAtTheFinalComponent) {
  EXPECT_STREQ(FileExtension("/a/b.tar.gz"), ".gz");
  EXPECT_STREQ(FileExtension("/a.d/name"), "");
  EXPECT_STREQ(FileExtension("name."), ".");
  EXPECT_STREQ(FileExtension("plain"), "");
  EXPECT_STREQ(FileExtension(".hidden"), ".hidden");
}

// The name ends at the first dot but the extension starts at the last, so "b" and ".gz" do not
// rebuild "b.tar.gz".
TEST(AdviceFileTypesTest, SimpleNameCutsTheFinalComponentBeforeItsFirstDot) {
  EXPECT_STREQ(SimpleName::Make(Stringy("/x/y/b.tar.gz")).GetText(), "b");
  EXPECT_STREQ(SimpleName::Make(FileLocation("/x.d/notes")).GetText(), "notes");
  EXPECT_STREQ(SimpleName::Make(Stringy("c.slf")).GetText(), "c");
  EXPECT_STREQ(SimpleName::Make(Stringy()).GetText(), "");
}

}  // namespace
