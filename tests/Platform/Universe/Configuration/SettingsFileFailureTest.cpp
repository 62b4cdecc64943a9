// How the settings file behaves when it cannot be created from its ".default" file or
// cannot be loaded.
#include "Platform/Universe/Configuration/RegistryEmulation.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Platform/Universe/Configuration/SettingsFileFixture.h"
#include "tests/Platform/Universe/Files/FilesTestSupport.h"

namespace {

class SettingsFileFailureTest : public SettingsFileFixture {};

// The registry-style calls that find something in the file "[S]\nk = 7\n", each true
// while that file is loaded.
std::vector<bool> RegistryCalls() {
  char* text = nullptr;
  char buffer[16];
  unsigned long size = sizeof buffer;
  uint32_t number = 0;
  int64_t wide = 0;
  int handle = -1;
  char* name = nullptr;
  return {
      RegKeyExists(HKEY_LOCAL_MACHINE, "S"),
      GetRegString(HKEY_LOCAL_MACHINE, "S", "k", &text),
      GetRegString(HKEY_LOCAL_MACHINE, "S", "k", buffer, &size),
      GetRegUint32(HKEY_LOCAL_MACHINE, "S", "k", &number),
      GetRegInt64(HKEY_LOCAL_MACHINE, "S", "k", &wide),
      GetRegNextSectionName(HKEY_LOCAL_MACHINE, handle, &name),
      GetRegSectionValue(HKEY_LOCAL_MACHINE, 0, "k", &text),
      SetRegString(HKEY_LOCAL_MACHINE, "S", "set", "text"),
      SetRegUint32(HKEY_LOCAL_MACHINE, "S", "number", 1),
      SetRegInt64(HKEY_LOCAL_MACHINE, "S", "wide", -1),
      DeleteRegString(HKEY_LOCAL_MACHINE, "S", "k"),
  };
}

}  // namespace

// A ".default" file that cannot be copied (here a folder) is reported, and the settings
// file is then created empty.
TEST_F(SettingsFileFailureTest, AFailedCopyOfTheDefaultIsReportedAndAnEmptyFileMade) {
  // Loaded with a stamp of its own first, so that the new file's time is one not seen.
  WriteSettings("[Old]\nk = v\n");
  ASSERT_EQ(unlink(path.c_str()), 0);
  const std::string defaultPath = path + ".default";
  ASSERT_EQ(mkdir(defaultPath.c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  ReparseConfigFile();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error copying default config file\n");
  EXPECT_EQ(rmdir(defaultPath.c_str()), 0);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_size, 0);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"VYRClient.config"});  // no copy left half-made
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "Old"));                     // the empty file was loaded
  EXPECT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "New", "k", "v"));
}

// A file that can be written but not read (mode 0200, for a process without the rights
// to read it anyway) fails to load: every registry-style call is then false, also after
// another reload of the unchanged file, until the file changes and loads again. Run as
// the file's unprivileged owner in a child process.
TEST_F(SettingsFileFailureTest, AfterAFailedLoadEveryCallIsFalseUntilAReloadSucceeds) {
  WriteSettings("[S]\nk = 7\n");
  EXPECT_EQ(RegistryCalls(), std::vector<bool>(11, true));
  WriteSettings("[S]\nk = 7\n");  // undo the changes the calls made
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(chown(path.c_str(), files_test::cUnprivilegedId, files_test::cUnprivilegedId), 0);
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  Touch(path);
  const std::string file = path;
  const time_t later = lastStamp + 100;
  int status = files_test::RunUnprivileged([&] {
    ReparseConfigFile();
    if (RegistryCalls() != std::vector<bool>(11, false)) return 1;
    ReparseConfigFile();  // the same file: not loaded again
    if (RegistryCalls() != std::vector<bool>(11, false)) return 2;
    utimbuf times{later, later};
    if (chmod(file.c_str(), 0600) != 0 || utime(file.c_str(), &times) != 0) return 3;
    ReparseConfigFile();
    return RegistryCalls() == std::vector<bool>(11, true) ? 0 : 4;
  });
  EXPECT_EQ(status, 0) << "1: a call was true after the failed load; 2: after the second reload; "
                          "3: could not make the file readable; 4: the changed file did not load";
}
