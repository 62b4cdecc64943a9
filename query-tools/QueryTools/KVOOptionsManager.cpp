#include "query-tools/QueryTools/KVOOptionsManager.h"

#include "Platform/Universe/Configuration/RegistryEmulation.h"

namespace {

FileLocation Option(const char* name, const char* fallback) {
  char* value = nullptr;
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
  ReparseConfigFile();
  storage = Option("StoragePath", cDefaultStoragePath);
  lib = Option("LibPath", cDefaultLibPath);
}
