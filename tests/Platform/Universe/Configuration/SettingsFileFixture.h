// A settings file of its own for each test: a fresh scratch folder, VYRClientConfigPath
// naming "VYRClient.config" in it, and helpers that write the file with a modification
// time no earlier load has seen (so the next reload always picks it up).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

class SettingsFileFixture : public testing::Test {
protected:
  void SetUp() override { setenv(cConfigPathVariable, path.c_str(), 1); }
  void TearDown() override { unsetenv(cConfigPathVariable); }

  // Writes the file, gives it a fresh modification time (or `stamp`) and reloads.
  void WriteSettings(const std::string& text, time_t stamp = 0) {
    test_support::WriteWholeFile(path, text);
    Touch(path, stamp);
    ReparseConfigFile();
  }
  void Touch(const std::string& file, time_t stamp = 0) {
    static time_t next = 1000000000;
    if (stamp == 0) stamp = next += 100;
    lastStamp = stamp;
    utimbuf times{stamp, stamp};
    utime(file.c_str(), &times);
  }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> entries;
    std::error_code ignored;
    for (std::filesystem::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored))
      entries.push_back(it->path().filename().string());
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  // Removes the temporary files a killed writer left beside the settings file.
  void RemoveTemporaryFiles() {
    for (const std::string& entry : FolderEntries()) {
      if (entry.rfind("VYRClient.config.", 0) == 0) unlink((folder + "/" + entry).c_str());
    }
  }

  const test_support::ScratchFolder scratch;
  const std::string folder = scratch.Root();
  const std::string path = scratch / "VYRClient.config";
  time_t lastStamp = 0;
};
