// A settings file of its own for each test: a fresh folder, VYRClientConfigPath naming
// "VYRClient.config" in it, and helpers that write the file with a modification time no
// earlier load has seen (so the next reload always picks it up).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Configuration/RegistryEmulation.h"

class SettingsFileFixture : public testing::Test {
protected:
  void SetUp() override {
    char name[] = "/tmp/vyr-settings-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    path = folder + "/VYRClient.config";
    setenv(cConfigPathVariable, path.c_str(), 1);
  }
  void TearDown() override {
    for (const std::string& entry : FolderEntries()) unlink((folder + "/" + entry).c_str());
    rmdir(folder.c_str());
    unsetenv(cConfigPathVariable);
  }

  // Writes the file, gives it a fresh modification time (or `stamp`) and reloads.
  void WriteSettings(const std::string& text, time_t stamp = 0) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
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
  static std::string ReadFile(const std::string& file) {
    std::stringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
  }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> entries;
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") entries.push_back(name);
      }
      closedir(dir);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  // Removes the temporary files a killed writer left beside the settings file.
  void RemoveTemporaryFiles() {
    for (const std::string& entry : FolderEntries()) {
      if (entry.rfind("VYRClient.config.", 0) == 0) unlink((folder + "/" + entry).c_str());
    }
  }

  std::string folder;
  std::string path;
  time_t lastStamp = 0;
};
