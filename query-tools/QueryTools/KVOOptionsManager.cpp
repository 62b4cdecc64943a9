/*
 * Reads the settings file once, when The() is first called, and keeps both paths for the program's
 * life. A failed read is recorded as text instead of being thrown.
 */
#include "query-tools/QueryTools/KVOOptionsManager.h"

#include <cstdlib>
#include <cstring>

#include "Platform/Universe/Configuration/RegistryEmulation.h"

namespace {

FileLocation Option(const char* name, const char* fallback) {
  char* value = nullptr;
  // A failed look-up, a null value and an empty string all lead to the fallback.
  if (!GetRegString(HKEY_LOCAL_MACHINE, KVOOptionsManager::cGlobalOptionsKey, name, &value) || value == nullptr ||
      *value == 0)
    return FileLocation(fallback);
  return FileLocation(value);
}

}  // namespace

KVOOptionsManager& KVOOptionsManager::The() {
  static KVOOptionsManager options;
  return options;
}

KVOOptionsManager::KVOOptionsManager() {
  int error = 0;
  // Must come before the Option calls below, which look values up in what was read.
  settingsRead = ReadConfigFileWithoutChanging(&error);
  if (!settingsRead) {
    const char* path = std::getenv(cConfigPathVariable);
    if (path == nullptr)
      problem = std::string(cConfigPathVariable) + " is not set; it names the agent's settings file.";
    else
      problem = std::string("Can't read the settings file '") + path + "': " + std::strerror(error) + ".";
  }
  storage = Option("StoragePath", cDefaultStoragePath);
  lib = Option("LibPath", cDefaultLibPath);
}
