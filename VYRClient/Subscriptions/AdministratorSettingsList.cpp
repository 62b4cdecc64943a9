/*
 * Reads the administrators' names out of the settings into a list that is then searched linearly.
 * The walk over the settings takes a plain function and an untyped target, so arrays of any inline
 * size can share it.
 */
#include "VYRClient/Subscriptions/AdministratorSettingsList.h"

#include "Platform/Universe/Configuration/StoragePath.h"
#include "VYRClient/Settings/SettingsManager.h"

void ForEachAdministratorSetting(void (*take)(const char* name, void* to), void* to) {
  Stringy prefix(StoragePath::cRESERVED_SETTINGS_LOCATION);
  prefix += AdministratorSettingsList::cAdministratorsKey;
  int cursor = -1;
  InspectorSettingData setting;
  // A setting lacking a value or a name is passed over, and the walk goes on with the next.
  while (SettingsManager::GetNextSettingData(prefix.GetText(), cursor, setting))
    if (setting.value != nullptr && setting.name != nullptr) take(setting.name, to);
}

AdministratorSettingsList::AdministratorSettingsList() { FillAdministratorArray(administrators); }

unsigned long AdministratorSettingsList::GetAdministratorCount() const { return administrators.Count(); }

const Stringy& AdministratorSettingsList::GetAdministrator(unsigned long index) const {
  // With two administrators, indexes 0 and 1 pass and 2 throws; an empty list refuses every index.
  if (index >= administrators.Count()) throw BadAdministratorIndex();
  return administrators[index];
}

bool AdministratorSettingsList::FindAdministrator(const Stringy& name) const {
  for (unsigned long i = 0; i < administrators.Count(); ++i)
    if (administrators[i] == name) return true;
  return false;
}
