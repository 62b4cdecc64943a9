/*
 * Checks that SetDirectory changes the process's working directory while it lives and puts the old
 * one back on destruction or Reset, and that a failed change alters nothing.
 */
#include "Platform/Universe/Files/SetDirectory.h"

#include <unistd.h>

#include "FilesTestSupport.h"

namespace {

std::string WorkingDirectory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

class SetDirectoryTest : public files_test::ScratchFolderTest {};

TEST_F(SetDirectoryTest, ChangesForAScopeAndReturns) {
  const std::string before = WorkingDirectory();
  // getcwd returns a path free of symbolic links, so the scratch path must be resolved before the
  // two can be compared.
  const std::string target = std::filesystem::canonical(root).string();
  {
    SetDirectory here(root.c_str());
    EXPECT_EQ(WorkingDirectory(), target);
  }
  EXPECT_EQ(WorkingDirectory(), before);

  SetDirectory again(root.c_str());
  again.Reset();
  EXPECT_EQ(WorkingDirectory(), before);
  again.Reset();  // nothing saved any more
  EXPECT_EQ(WorkingDirectory(), before);
}

TEST_F(SetDirectoryTest, AFailedChangeStaysPut) {
  const std::string before = WorkingDirectory();
  {
    SetDirectory nowhere(Path("missing").c_str());
    EXPECT_EQ(WorkingDirectory(), before);
  }
  EXPECT_EQ(WorkingDirectory(), before);
}

}  // namespace
