// A private scratch folder for a test: made with mkdtemp (mode 0700) under the system's
// temporary folder and removed with everything in it when its owner goes, so also when
// the test failed or threw. Removal never follows a symbolic link out of the folder, and
// first gives back the owner's rights on folders a test locked down.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace test_support {

// TMPDIR when it is set and not empty, else /tmp.
inline std::string SystemTemporaryFolder() {
  const char* temporary = std::getenv("TMPDIR");
  return temporary && *temporary ? temporary : "/tmp";
}

// Gives the owner full rights on the folder and every folder below it, without following
// symbolic links, so that the tree can be emptied.
inline void OpenFolders(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (!fs::is_directory(fs::symlink_status(folder, ignored))) return;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) entries.push_back(it->path());
  for (const fs::path& entry : entries) OpenFolders(entry);
}

class ScratchFolder {
public:
  // Throws when the folder cannot be made, which fails the test that wanted it. `parent`
  // is for tests that need a folder on another file system.
  explicit ScratchFolder(const std::string& parent = SystemTemporaryFolder()) {
    std::string pattern = parent + "/vyr-test-XXXXXX";
    if (!mkdtemp(&pattern[0])) throw std::system_error(errno, std::generic_category(), "mkdtemp under " + parent);
    root = pattern;
  }
  // Only the process that made the folder removes it: a forked child that unwinds leaves
  // it to its parent.
  ~ScratchFolder() {
    if (getpid() != maker) return;
    std::error_code ignored;
    OpenFolders(root);
    std::filesystem::remove_all(root, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Root() const { return root; }
  // The path of a name in the folder.
  std::string operator/(const std::string& name) const { return root + "/" + name; }

private:
  std::string root;
  pid_t maker = getpid();
};

// The fixture of tests that each get a fresh scratch folder: `root` is its path and
// Path(name) a name in it. The folder is made with the fixture, before SetUp, and removed
// with it, after TearDown.
class ScratchFolderTest : public ::testing::Test {
protected:
  std::string Path(const std::string& name) const { return scratch / name; }

  const ScratchFolder scratch;
  const std::string root = scratch.Root();
};

}  // namespace test_support
