// KVOSettingsManager: the client-settings look-ups the query tools hand the engine, the
// agent's own (SettingsManager) over the settings file they read.
#pragma once

struct InspectorSettingData;

class KVOSettingsManager {
public:
  static KVOSettingsManager& The();

  static bool GetSettingData(const char* path, InspectorSettingData& out);
  static bool GetNextSettingData(const char* prefix, int& cursor, InspectorSettingData& out);

private:
  KVOSettingsManager() = default;
};
