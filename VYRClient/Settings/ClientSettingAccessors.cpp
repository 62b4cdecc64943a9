/*
 * Reads and writes client settings as text, number or boolean. Reads are layered: the boolean read
 * calls the numeric one, which calls the string one, which builds the full name and asks
 * SettingsManager for the entry. Writes use the key path without the root name and go to the
 * registry emulation. The result and `exists` answer different questions, so a text too long for
 * the buffer exists and still returns false.
 */
#include "VYRClient/Settings/ClientSettingAccessors.h"

#include <cstring>
#include <string>

#include "Platform/Universe/Basics/AsciiNumeral.h"
#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "VYRClient/Settings/SettingsManager.h"

namespace {

// A refusal leaves the buffer and *size untouched. With *size 32, 31 characters fit and 32 do not,
// as the NUL needs a byte.
bool CopyOut(const char* text, char* buffer, unsigned long* size) {
  if (!size || !buffer) return false;
  unsigned long length = strlen(text);
  if (length >= *size) return false;
  memcpy(buffer, text, length + 1);
  *size = length + 1;
  return true;
}

std::string KeyPath(const char* name) { return std::string(cClientSettingsKeyPath) + (name ? name : ""); }
// In one buffer kept for the thread, valid until the next call: the service loop reads
// settings on every pass, and a fresh string would be an allocation each time.
const char* FullName(const char* name) {
  thread_local std::string full;
  full.assign(cClientSettingsFullName);
  full += name ? name : "";
  return full.c_str();
}

// Blanks, then only digits, the value at most `maximum`; an empty or all-blank text is 0.
bool ParseNumber(const char* text, uint32_t maximum, uint32_t& out) {
  const char* p = text;
  while (*p == ' ') ++p;
  // The maximum is not looked at here, but the caller's minimum still counts: a blank text with a
  // minimum of 1 is bad and gives the default.
  if (*p == 0) {
    out = 0;
    return true;
  }
  DecimalReading reading = ReadDecimalNumeral(p, DecimalPolicy::strict, maximum);
  if (!reading.IsRead()) return false;
  out = reading.magnitude;
  return true;
}

}  // namespace

bool GetRegSettingString(const char* fullName, char* buffer, unsigned long* size, bool& exists) {
  exists = false;
  InspectorSettingData data;
  if (!SettingsManager::GetSettingData(fullName, data) || !data.value) return false;
  exists = true;
  return CopyOut(data.value, buffer, size);
}

bool GetRegSettingDateString(const char* fullName, char* buffer, unsigned long* size, bool& exists) {
  exists = false;
  InspectorSettingData data;
  if (!SettingsManager::GetSettingData(fullName, data)) return false;
  // Speaks of the value, not of the date: a setting with a value and no effective date sets this
  // and returns false.
  exists = data.value != nullptr;
  return data.effectiveDate && CopyOut(data.effectiveDate, buffer, size);
}

bool GetSettingValueString(const char* name, char* buffer, unsigned long capacity, bool& exists) {
  unsigned long size = capacity;
  return GetRegSettingString(FullName(name), buffer, &size, exists);
}

bool GetSettingDateString(const char* name, char* buffer, unsigned long capacity, bool& exists) {
  unsigned long size = capacity;
  return GetRegSettingDateString(FullName(name), buffer, &size, exists);
}

bool SetSettingValueString(const char* name, const char* text) {
  return SetRegString(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), SettingsManager::cValueName, text);
}

bool SetSettingDateString(const char* name, const char* text) {
  return SetRegString(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), SettingsManager::cEffectiveDateName, text);
}

bool GetSettingValueNumeric(const char* name, uint32_t& out, uint32_t minimum, uint32_t maximum,
                            uint32_t defaultValue) {
  char text[cNumericSettingBytes];
  bool exists = false;
  bool fits = GetSettingValueString(name, text, sizeof text, exists);
  if (!exists) {
    out = defaultValue;
    return false;
  }
  uint32_t number = 0;
  // `fits` comes first because a failed copy leaves `text` unset. With a range of 1 to 500, "700"
  // and "0" both end here.
  if (!fits || !ParseNumber(text, maximum, number) || number < minimum) {
    SetSettingValueNumeric(name, defaultValue);
    out = defaultValue;
    return true;
  }
  out = number;
  return true;
}

bool SetSettingValueNumeric(const char* name, uint32_t value) {
  return SetRegUint32(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), SettingsManager::cValueName, value);
}

bool GetSettingValueBoolean(const char* name, bool& out, bool defaultValue) {
  uint32_t number = 0;
  // Read as a number from 0 to 1, so a stored "2" or "true" is bad and is replaced by the
  // default's digit.
  if (!GetSettingValueNumeric(name, number, 0, 1, defaultValue ? 1 : 0)) {
    out = defaultValue;
    return false;
  }
  out = number == 1;
  return true;
}

bool SetSettingValueBoolean(const char* name, bool value) { return SetSettingValueNumeric(name, value ? 1 : 0); }
