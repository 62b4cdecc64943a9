// The file layer keeps its own copies of names the storage layout reserves: the data
// folder's name and the extension of each file kind. Both sides must hold the words the
// layout reserves, written out here.
#include "Platform/Universe/Configuration/StoragePath.h"

#include <gtest/gtest.h>

#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileUtilities.h"

TEST(ReservedNamesTest, TheFileLayerNamesTheDataFolderAsTheLayoutDoes) {
  EXPECT_STREQ(StoragePath::cRESERVED_DIRECTORY_DATA, "__VYRData");
  EXPECT_STREQ(FileUtilities::cDataDirectoryName, "__VYRData");
}

// Each kind's extension: the layout's reserved word, the kind the file layer gives it,
// and, for the first word of a kind, the extension the file layer gives back for it.
TEST(ReservedNamesTest, TheFileKindsUseTheLayoutsExtensionWords) {
  const struct {
    const char* layoutWord;
    const char* expected;
    FileType kind;
    bool firstOfKind;
  } cases[] = {
      {StoragePath::cRESERVED_FILE_EXTENSION_SITE_DEFINITION, ".slm", AdviceFileTypes::Masthead(), true},
      {StoragePath::cRESERVED_FILE_EXTENSION_ADVICE_POOL, ".slg", AdviceFileTypes::Pool(), true},
      {StoragePath::cRESERVED_FILE_EXTENSION_ADVICE_FILE, ".slf", AdviceFileTypes::Advice(), true},
      {StoragePath::cRESERVED_EXTENSION, ".htm", AdviceFileTypes::HTML(), true},
      {StoragePath::cRESERVED_EXTENSION_LONG, ".html", AdviceFileTypes::HTML(), false},
      {StoragePath::cRESERVED_FILE_EXTENSION_TEXT, ".txt", AdviceFileTypes::Text(), true},
      {StoragePath::cRESERVED_FILE_EXTENSION_SITE_LOG_FILE, ".log", AdviceFileTypes::Log(), true},
      {StoragePath::cRESERVED_FILE_EXTENSION_DLL, ".so", AdviceFileTypes::Inspector(), true},
      {StoragePath::cRESERVED_FILE_EXTENSION_NOTATION, ".dat", AdviceFileTypes::Notation(), true},
      {StoragePath::cRESERVED_FILE_EXTENSION_SITE_DATA, "", AdviceFileTypes::Site(), true},
      {StoragePath::cRESERVED_FILE_EXTENSION_PREFERENCES, "", AdviceFileTypes::Preferences(), true},
      {StoragePath::cRESERVED_FILE_EXTENSION_PROFILE, "", AdviceFileTypes::Profile(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_STREQ(c.layoutWord, c.expected);
    // The empty extension is the first row of Site only, so it classifies as Site.
    FileType classified = AdviceFileTypes::TypeOfExtension(c.expected);
    EXPECT_EQ(classified.Value(), *c.expected ? c.kind.Value() : AdviceFileTypes::Site().Value());
    if (c.firstOfKind) {
      EXPECT_STREQ(AdviceFileTypes::ExtensionOfType(c.kind), c.expected);
    }
  }
  // The layout's other extension words name no kind of the file layer.
  for (const char* other :
       {StoragePath::cRESERVED_FILE_EXTENSION_KVO_FILE, StoragePath::cRESERVED_FILE_EXTENSION_SITE_BACKUP_LOG_FILE,
        StoragePath::cRESERVED_FILE_EXTENSION_NOTATION_TEMP}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(AdviceFileTypes::TypeOfExtension(other).Value(), AdviceFileTypes::Miscellany().Value());
  }
  EXPECT_STREQ(StoragePath::cRESERVED_FILE_EXTENSION_KVO_FILE, ".kvo");
  EXPECT_STREQ(StoragePath::cRESERVED_FILE_EXTENSION_SITE_BACKUP_LOG_FILE, ".bkg");
  EXPECT_STREQ(StoragePath::cRESERVED_FILE_EXTENSION_NOTATION_TEMP, ".tmp");
}
