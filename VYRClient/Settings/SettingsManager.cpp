/*
 * Reads, writes and walks settings kept as registry-style sections, each with a value and an
 * effective date. Reads strip the root prefix from the full name and hand out pointers into the
 * store, while writes take the key path directly. Set and delete first compare the given date with
 * the stored one and drop a change that is older. Resetting the dates lifts that guard for a whole
 * prefix, so changes of any date are accepted again.
 */
#include "VYRClient/Settings/SettingsManager.h"

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TextToTime.h"
#include "VYRClient/Log/EMsg.h"

namespace {

const size_t cPrefixLength = strlen(SettingsManager::cFullNamePrefix);

// The key path of a full name, or null without the prefix.
const char* KeyPathOf(const char* fullName) {
  if (!fullName || strncmp(fullName, SettingsManager::cFullNamePrefix, cPrefixLength) != 0) return nullptr;
  return fullName + cPrefixLength;
}

// Whatever the parser throws becomes false, and so does null text.
bool ParseDate(const char* text, Instant& out) {
  if (!text) return false;
  try {
    out = Instant(TextToTime(ConstData(text)));
    return true;
  } catch (...) {
    return false;
  }
}

// Whether a change dated `effectiveDate` may overwrite the setting: not when the stored
// date is later.
bool IsNotOlderThanStored(const char* keyPath, const char* effectiveDate) {
  Instant given;
  // A date that cannot be read gives nothing to compare, so the change passes before the store is
  // even looked at.
  if (!ParseDate(effectiveDate, given)) return true;
  char* stored = nullptr;
  if (!RegKeyExists(HKEY_LOCAL_MACHINE, keyPath) ||
      !GetRegString(HKEY_LOCAL_MACHINE, keyPath, SettingsManager::cEffectiveDateName, &stored))
    return true;
  Instant storedDate;
  // Only a strictly later stored date refuses. With 10:00 stored, a change dated 10:00 is written
  // and one dated 9:59 is not.
  return !ParseDate(stored, storedDate) || !(storedDate > given);
}

}  // namespace

SettingsManager& SettingsManager::The() {
  static SettingsManager manager;
  return manager;
}

bool SettingsManager::GetSettingData(const char* fullName, InspectorSettingData& out) {
  const char* keyPath = KeyPathOf(fullName);
  if (!keyPath || !RegKeyExists(HKEY_LOCAL_MACHINE, keyPath)) return false;
  const char* backslash = strrchr(keyPath, '\\');
  if (!backslash) return false;
  char* date = nullptr;
  char* value = nullptr;
  // The results of both reads are ignored: a section with neither value nor date still succeeds
  // here, whereas GetNextSettingData passes over it.
  GetRegString(HKEY_LOCAL_MACHINE, keyPath, cEffectiveDateName, &date);
  GetRegString(HKEY_LOCAL_MACHINE, keyPath, cValueName, &value);
  out.name = backslash + 1;
  out.effectiveDate = date;
  out.value = value;
  return true;
}

bool SettingsManager::GetNextSettingData(const char* fullPrefix, int& cursor, InspectorSettingData& out) {
  const char* keyPrefix = KeyPathOf(fullPrefix);
  if (!keyPrefix) return false;
  size_t length = strlen(keyPrefix);
  char* section = nullptr;
  while (GetRegNextSectionName(HKEY_LOCAL_MACHINE, cursor, &section)) {
    if (strncmp(section, keyPrefix, length) != 0) continue;
    char* value = nullptr;
    char* date = nullptr;
    bool hasValue = GetRegSectionValue(HKEY_LOCAL_MACHINE, cursor, cValueName, &value);
    bool hasDate = GetRegSectionValue(HKEY_LOCAL_MACHINE, cursor, cEffectiveDateName, &date);
    if (!hasValue && !hasDate) continue;
    const char* backslash = strrchr(section, '\\');
    if (!backslash) return false;
    out.name = backslash + 1;
    out.value = value;
    out.effectiveDate = date;
    return true;
  }
  return false;
}

// True also covers a change that was ignored as too old, so it does not prove a write. The value
// goes in before the date: if the value fails, the old date stays and the same change can be tried
// again.
bool SettingsManager::SetSetting(const char* keyPath, const char* value, const char* effectiveDate) {
  if (!IsNotOlderThanStored(keyPath, effectiveDate)) return true;
  if (!SetRegString(HKEY_LOCAL_MACHINE, keyPath, cValueName, value)) return false;
  return SetRegString(HKEY_LOCAL_MACHINE, keyPath, cEffectiveDateName, effectiveDate);
}

// The new date is written only once the value is gone, so a failed delete does not block a retry
// with the same date.
bool SettingsManager::DeleteSetting(const char* keyPath, const char* effectiveDate) {
  if (!IsNotOlderThanStored(keyPath, effectiveDate)) return true;
  if (!DeleteRegString(HKEY_LOCAL_MACHINE, keyPath, cValueName)) return false;
  return SetRegString(HKEY_LOCAL_MACHINE, keyPath, cEffectiveDateName, effectiveDate);
}

void SettingsManager::ResetSettingsEffectiveDates(const char* fullPrefix) {
  const char* keyPrefix = KeyPathOf(fullPrefix);
  if (!keyPrefix) return;
  // The match is on plain text, not on whole path parts: a prefix ending in "\Ab" also takes in
  // "\Abc" unless it closes with a backslash.
  size_t length = strlen(keyPrefix);
  // Collected first, so the walk does not run over entries that each delete changes.
  std::vector<std::string> dated;
  int cursor = -1;
  char* section = nullptr;
  while (GetRegNextSectionName(HKEY_LOCAL_MACHINE, cursor, &section)) {
    char* date = nullptr;
    if (strncmp(section, keyPrefix, length) == 0 &&
        GetRegString(HKEY_LOCAL_MACHINE, section, cEffectiveDateName, &date))
      dated.push_back(section);
  }
  for (const std::string& keyPath : dated) {
    // A date left in place keeps refusing older changes: say which one stayed.
    if (!DeleteRegString(HKEY_LOCAL_MACHINE, keyPath.c_str(), cEffectiveDateName))
      EMsg::DebugMessage("ResetSettingsEffectiveDates could not delete the effective date of", keyPath.c_str());
  }
}
