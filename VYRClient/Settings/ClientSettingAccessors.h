// Typed access to client settings by name: a client setting is the section
// "Software\Vantir\MarvenClient\Settings\Client\" + name with the values "value" and
// "effective date"; names join a component and a property with underscores, as in
// "_VYRClient_Resource_WorkIdle". Reads go through SettingsManager, writes through the
// settings file. A numeric setting that is malformed or out of range repairs itself: the
// default replaces it in the file the first time it is read. Main thread only.
#pragma once

#include <cstdint>

#include "Platform/Universe/Configuration/ConfigurationImplementation.h"

// The full name readers use for the client settings (cClientSettingsKeyPath).
constexpr const char* cClientSettingsFullName =
    "HKEY_LOCAL_MACHINE\\Software\\Vantir\\MarvenClient\\Settings\\Client\\";
// A numeric client setting is read into a buffer of this many bytes, NUL included.
constexpr unsigned long cNumericSettingBytes = 32;

bool GetSettingValueString(const char* name, char* buffer, unsigned long capacity, bool& exists);
bool GetSettingDateString(const char* name, char* buffer, unsigned long capacity, bool& exists);
bool SetSettingValueString(const char* name, const char* text);
bool SetSettingDateString(const char* name, const char* text);

// False with the default when the setting does not exist. Otherwise true: the number when
// the text is blanks (0x20) then digits within minimum to maximum, else the default, which
// is then written back.
bool GetSettingValueNumeric(const char* name, uint32_t& out, uint32_t minimum, uint32_t maximum, uint32_t defaultValue);
bool SetSettingValueNumeric(const char* name, uint32_t value);
bool GetSettingValueBoolean(const char* name, bool& out, bool defaultValue);
bool SetSettingValueBoolean(const char* name, bool value);

// By full name ("HKEY_LOCAL_MACHINE\" + key path). `exists` tells whether the setting has
// a value. The text is copied with its NUL when its length is below *size, and *size
// becomes the length plus one.
bool GetRegSettingString(const char* fullName, char* buffer, unsigned long* size, bool& exists);
bool GetRegSettingDateString(const char* fullName, char* buffer, unsigned long* size, bool& exists);
