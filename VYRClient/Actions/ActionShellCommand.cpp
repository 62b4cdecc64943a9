#include "VYRClient/Actions/ActionShellCommand.h"

#include <initializer_list>

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "VYRClient/Settings/SettingsManager.h"

void ActionShellCommand::ResetSettingsEffectiveDates() {
  // Each group with its closing backslash, so a group's name never matches a longer one.
  for (const char* group : {"Client\\", "Sites\\", "Administrators\\"}) {
    Stringy prefix(StoragePath::cRESERVED_SETTINGS_LOCATION);
    prefix += group;
    SettingsManager::The().ResetSettingsEffectiveDates(prefix.GetText());
  }
}
