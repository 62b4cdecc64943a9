// KVOOptionsManager: the query tools' options, read once from the agent's settings file
// (named by "VYRClientConfigPath"): the agent's storage root and library folder, with the
// agent's defaults. A singleton made on first use; it reads the settings file then, only
// reading: the tools never create or change the agent's files.
#pragma once

#include <string>

#include "Platform/Universe/Files/FileLocation.h"

class KVOOptionsManager {
public:
  static constexpr const char* cGlobalOptionsKey = "Software\\Vantir\\MarvenClient\\GlobalOptions";
  static constexpr const char* cDefaultStoragePath = "/var/opt/VYRClient";
  static constexpr const char* cDefaultLibPath = "/opt/VYRClient/VYRLib";

  static KVOOptionsManager& The();

  // Whether the settings file could be read; when not, Problem() says why in one line
  // (no line break) and the paths are the defaults.
  bool SettingsRead() const { return settingsRead; }
  const std::string& Problem() const { return problem; }

  // The value "StoragePath" (or "LibPath") of the global options; the default when it is
  // missing or empty.
  const FileLocation& StoragePath() const { return storage; }
  const FileLocation& LibPath() const { return lib; }

  KVOOptionsManager(const KVOOptionsManager&) = delete;
  KVOOptionsManager& operator=(const KVOOptionsManager&) = delete;

private:
  KVOOptionsManager();
  bool settingsRead = false;
  std::string problem;
  FileLocation storage;
  FileLocation lib;
};
