// SettingsManager: the dated settings on top of the settings file. A setting is a section
// below "Software\Vantir\MarvenClient\Settings\" with the values "value" and
// "effective date" (RFC 822 text). A change older than the stored date is ignored, so
// actions that arrive out of order cannot undo a newer change. Readers name a setting by
// "HKEY_LOCAL_MACHINE\" + key path, writers by the key path alone. No instance data; main
// thread only.
#pragma once

// What a read hands out: pointers into the loaded settings, valid until that setting
// changes or the file is reloaded. Callers copy what they keep.
struct InspectorSettingData {
  const char* name = nullptr;           // the key path after its last backslash
  const char* value = nullptr;          // null when absent
  const char* effectiveDate = nullptr;  // null when absent
};

class SettingsManager {
public:
  // The prefix of every full setting name, compared exactly.
  static constexpr const char* cFullNamePrefix = "HKEY_LOCAL_MACHINE\\";
  static constexpr const char* cValueName = "value";
  static constexpr const char* cEffectiveDateName = "effective date";

  static SettingsManager& The();
  virtual ~SettingsManager() = default;

  // False unless the name has the prefix and names an existing section with a backslash.
  static bool GetSettingData(const char* fullName, InspectorSettingData& out);
  // The next setting (start with cursor -1) whose key path begins with the prefix and that
  // has a value or an effective date; false at the end.
  static bool GetNextSettingData(const char* fullPrefix, int& cursor, InspectorSettingData& out);

  // True without writing when the stored date is later than the given one. A date that
  // does not parse, given or stored, does not block the change.
  bool SetSetting(const char* keyPath, const char* value, const char* effectiveDate);
  // Deletes the value and keeps the section with the given date, so an older set that
  // arrives later is refused.
  bool DeleteSetting(const char* keyPath, const char* effectiveDate);
  // Deletes the effective date of every setting below the prefix; values stay. A date
  // that cannot be deleted is traced (EMsg::DebugMessage).
  void ResetSettingsEffectiveDates(const char* fullPrefix);

private:
  SettingsManager() = default;
};
