/*
 * Passes both setting look-ups straight to SettingsManager; being static, they can be handed over
 * as plain function pointers, without going through the instance The() returns.
 */
#include "query-tools/QueryTools/KVOSettingsManager.h"

#include "VYRClient/Settings/SettingsManager.h"

KVOSettingsManager& KVOSettingsManager::The() {
  static KVOSettingsManager settings;
  return settings;
}

bool KVOSettingsManager::GetSettingData(const char* path, InspectorSettingData& out) {
  return SettingsManager::GetSettingData(path, out);
}

bool KVOSettingsManager::GetNextSettingData(const char* prefix, int& cursor, InspectorSettingData& out) {
  return SettingsManager::GetNextSettingData(prefix, cursor, out);
}
