// The settings file behind a registry-style interface: a key path names a section of the
// INI file named by the environment variable "VYRClientConfigPath", a value name a key in
// it. One process-wide dictionary holds the file as last loaded; every change rewrites
// the whole file through a staging file in the same folder and a rename (StagedFile), so
// the file on disk is always either the old or the new version, with the old mode, owner
// and group. Lines the loader could not read are carried by every rewrite in their
// places, so the agent's writes never delete them. Pointers handed out point into the
// dictionary and stay valid until that entry changes or the file is reloaded. Nothing
// here throws. Main thread only.
#pragma once

#include <cstdint>

// The root-key handle every function takes first; it is ignored.
using RegistryRootKey = int;
constexpr RegistryRootKey HKEY_LOCAL_MACHINE = 0;

// The environment variable naming the settings file.
constexpr const char* cConfigPathVariable = "VYRClientConfigPath";

// Brings the dictionary up to date with the file: creates the file (from its ".default"
// twin when there is one) when it is missing, and reloads it when its modification time
// changed since the last load. A loaded file whose modification time is unchanged is
// only looked at, never opened. A load first removes the staging files a killed writer
// left beside the file (and so does every rewrite).
void ReparseConfigFile();

// For programs that may only read the agent's settings (the query tools): loads the file
// as ReparseConfigFile does, but creates nothing, copies no ".default" twin, opens
// nothing for writing and leaves staging files alone. False, with the dictionary as it
// was, when the variable is unset (*error 0) or the file cannot be read (*error the
// system's error number).
bool ReadConfigFileWithoutChanging(int* error);

// Decimal reading like strtoul on a 32-bit system: no validation, saturating at 4294967295.
uint32_t DecimalTextToUint32(const char* text);

// Every function below returns false while no dictionary is loaded.
bool RegKeyExists(RegistryRootKey, const char* keyPath);
// *out receives the stored value (a pointer into the dictionary); true when not null.
bool GetRegString(RegistryRootKey, const char* keyPath, const char* valueName, char** out);
// With a null buffer stores the length plus one in *size. Otherwise copies the text and
// its NUL when the length is below *size, and stores the length in *size.
bool GetRegString(RegistryRootKey, const char* keyPath, const char* valueName, char* buffer, unsigned long* size);
// Reads the value with DecimalTextToUint32.
bool GetRegUint32(RegistryRootKey, const char* keyPath, const char* valueName, uint32_t* out);
bool GetRegInt64(RegistryRootKey, const char* keyPath, const char* valueName, int64_t* out);

// The setters rewrite the file and return true only when it was rewritten. They refuse
// (false, nothing changed) a name that could add sections or options to the file or would
// not read back as the same name through the loader's line parser (empty, a control byte,
// "]" in a section name, ":" in a section name, "[" at the start of a value name, "=" in a
// value name, white space at either end of a value name, a value name starting with ";"
// or "#"), and a value the file cannot hold so that it reads back unchanged (too long once
// encoded). When the old owner cannot be kept (a process that may not change owners),
// the file is still rewritten and a line saying so goes to standard error.
bool SetRegString(RegistryRootKey, const char* keyPath, const char* valueName, const char* text);
bool SetRegUint32(RegistryRootKey, const char* keyPath, const char* valueName, uint32_t value);
bool SetRegInt64(RegistryRootKey, const char* keyPath, const char* valueName, int64_t value);
// Makes the value null (it leaves the file) and rewrites the file; the section stays.
bool DeleteRegString(RegistryRootKey, const char* keyPath, const char* valueName);

// Advances `handle` (start with -1) to the next section and gives its name.
bool GetRegNextSectionName(RegistryRootKey, int& handle, char** name);
// Looks for `valueName` among the entries that follow the section at `handle`; true when
// found, *out may then be null for a deleted value.
bool GetRegSectionValue(RegistryRootKey, int handle, const char* valueName, char** out);
