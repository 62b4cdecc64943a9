#include "Platform/Universe/Configuration/RegistryEmulation.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Universe/Basics/AsciiNumeral.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Configuration/IniParser.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"

namespace {

dictionary* theDictionary = nullptr;
// The lines of the loaded file the writer would not reproduce, carried by every rewrite.
IniKeptLines theKeptLines;
time_t loadedModificationTime = 0;
// A value put in a value line only to check how its name reads back.
constexpr const char* cProbeValue = "x";

const char* ConfigPath() { return getenv(cConfigPathVariable); }

void ReportMissingPath() { fputs("VYRClientConfigPath must be set\n", stderr); }

bool HasControlByte(const char* name) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p < 0x20 || *p == 0x7F) return true;
  }
  return false;
}

// Names come from server actions: none may add a section or an option to the file, and
// each must come back from the file as it went in, which the loader's own line parser
// decides. A section name with ':' would read back as a value of another section.
bool IsStorableSectionName(const char* name) {
  if (!name || !*name || HasControlByte(name) || strchr(name, ':')) return false;
  std::string header = std::string("[") + name + "]\n";
  IniLine back = iniparser_parse_line(header.c_str());
  return back.kind == IniLine::sectionLine && back.name == name;
}

// The value line the writer would produce must read back as the same name and text.
bool IsStorableValue(const char* section, const char* name, const char* text) {
  if (!name || !*name || HasControlByte(name)) return false;
  if (strlen(section) + 1 + strlen(name) > cIniMaxCombinedKeyChars) return false;
  std::string line;
  if (!iniparser_value_line(name, text, line)) return false;
  IniLine back = iniparser_parse_line(line.c_str());
  return back.kind == IniLine::valueLine && back.name == name && back.value == text;
}

// Where the rewrite lands: the file a symbolic link points to, so the link stays.
std::string RewriteTarget(const char* path) {
  struct stat status;
  if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
    if (char* resolved = realpath(path, nullptr)) {
      std::string target(resolved);
      free(resolved);
      return target;
    }
  }
  return path;
}

// The query tools read the file under the old owner's rights: when a process that may
// not give files away rewrites it, they may be locked out, so say so.
void ReportOwnerNotKept(const FileLocation& target) {
  fprintf(stderr, "Could not keep the owner of config file '%s'\n", target.FullPathName());
}

// Writes the dictionary to a staging file beside the settings file, with the old file's
// mode, owner and group, and renames it over the old one. On any failure the old file
// stays as it was and the result is false (never an exception, so the caller can undo its
// change). Staging files a killed writer left are removed first.
bool RewriteFile(const char* path) {
  std::string text;
  if (!iniparser_dump_ini(theDictionary, theKeptLines, text)) return false;
  FileLocation target(RewriteTarget(path).c_str());
  StagedFile::RemoveLeftovers(target);
  try {
    StagedFile staged(target);
    FileWriter(staged.Path(), 0) << ConstData(text.data(), text.size());
    staged.Commit();
    if (!staged.OwnerKept()) ReportOwnerNotKept(target);
    return true;
  } catch (...) {
    return false;
  }
}

// Drops the entries appended after `count`, undoing a change that could not be saved.
void TruncateDictionary(int count) {
  while (theDictionary->n > count) {
    --theDictionary->n;
    free(theDictionary->key[theDictionary->n]);
    free(theDictionary->val[theDictionary->n]);
    theDictionary->key[theDictionary->n] = nullptr;
    theDictionary->val[theDictionary->n] = nullptr;
  }
}

// Sets (text) or deletes (null) one value and rewrites the file. On failure the
// dictionary is as it was before.
bool ChangeValue(const char* keyPath, const char* valueName, const char* text) {
  if (!theDictionary || !IsStorableSectionName(keyPath) ||
      !IsStorableValue(keyPath, valueName, text ? text : cProbeValue))
    return false;
  std::string key = std::string(keyPath) + ":" + valueName;

  int count = theDictionary->n;
  int index = dictionary_find(theDictionary, key.c_str());
  std::string previous;
  bool hadValue = index >= 0 && theDictionary->val[index];
  if (hadValue) previous = theDictionary->val[index];

  bool ok =
      iniparser_setstr(theDictionary, keyPath, nullptr) == 0 && iniparser_setstr(theDictionary, key.c_str(), text) == 0;
  if (ok) {
    const char* path = ConfigPath();
    if (!path) ReportMissingPath();
    ok = path && RewriteFile(path);
  }
  if (!ok) {
    if (index >= 0) iniparser_setstr(theDictionary, key.c_str(), hadValue ? previous.c_str() : nullptr);
    TruncateDictionary(count);
  }
  return ok;
}

char* Lookup(const char* keyPath, const char* valueName, bool& exists) {
  exists = false;
  if (!theDictionary || !keyPath || !valueName) return nullptr;
  std::string key = std::string(keyPath) + ":" + valueName;
  char* value = iniparser_getstr(theDictionary, key.c_str());
  exists = value != nullptr;
  return value;
}

}  // namespace

uint32_t DecimalTextToUint32(const char* text) {
  DecimalReading reading = ReadDecimalNumeral(text, DecimalPolicy::saturating);
  // As strtoul: out of range gives the maximum whatever the sign, a '-' negates.
  if (reading.saturated) return reading.magnitude;
  return reading.negative ? 0u - reading.magnitude : reading.magnitude;
}

void ReparseConfigFile() {
  try {
    const char* path = ConfigPath();
    if (!path) {
      ReportMissingPath();
      return;
    }
    struct stat status;
    // Loaded and unchanged since: nothing to create, learn or load. The agent asks every
    // evaluation cycle, so this one stat is all that an unchanged file costs.
    if (theDictionary && stat(path, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_mtime == loadedModificationTime)
      return;
    if (stat(path, &status) != 0) {
      std::string defaultPath = std::string(path) + ".default";
      if (stat(defaultPath.c_str(), &status) == 0) {
        try {
          FileUtilities::CopyFile(MakeFileLocation(defaultPath.c_str()), MakeFileLocation(path));
        } catch (...) {
          fputs("Error copying default config file\n", stderr);
        }
      } else {
        fputs("No default config file found\n", stderr);
      }
    }
    // Opened only to create the file and learn that it can be written; closed at once.
    if (!UniqueFd(open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666))) {
      std::string message = std::string("Could not open config file '") + path + "'";
      perror(message.c_str());
      return;
    }
    if (stat(path, &status) != 0 || status.st_mtime == loadedModificationTime) return;
    // Recorded before the load: a file that fails to load is tried again only once it
    // changes.
    loadedModificationTime = status.st_mtime;
    StagedFile::RemoveLeftovers(FileLocation(RewriteTarget(path).c_str()));
    iniparser_freedict(theDictionary);
    theDictionary = iniparser_load(path, theKeptLines);
  } catch (...) {
  }
}

bool ReadConfigFileWithoutChanging(int* error) {
  *error = 0;
  try {
    const char* path = ConfigPath();
    if (!path) return false;
    struct stat status;
    if (stat(path, &status) != 0) {
      *error = errno;
      return false;
    }
    // fopen takes a folder and reads nothing from it: the settings would be empty.
    if (S_ISDIR(status.st_mode)) {
      *error = EISDIR;
      return false;
    }
    if (theDictionary && status.st_mtime == loadedModificationTime) return true;
    errno = 0;
    IniKeptLines kept;
    dictionary* loaded = iniparser_load(path, kept);
    if (!loaded) {
      *error = errno ? errno : EIO;
      return false;
    }
    iniparser_freedict(theDictionary);
    theDictionary = loaded;
    theKeptLines = std::move(kept);
    loadedModificationTime = status.st_mtime;
    return true;
  } catch (...) {
    *error = ENOMEM;
    return false;
  }
}

bool RegKeyExists(RegistryRootKey, const char* keyPath) {
  return theDictionary && keyPath && iniparser_find_entry(theDictionary, keyPath) == 1;
}

bool GetRegString(RegistryRootKey, const char* keyPath, const char* valueName, char** out) {
  bool exists;
  char* value = Lookup(keyPath, valueName, exists);
  if (out) *out = value;
  return exists;
}

bool GetRegString(RegistryRootKey, const char* keyPath, const char* valueName, char* buffer, unsigned long* size) {
  bool exists;
  char* value = Lookup(keyPath, valueName, exists);
  if (!size || !exists) return false;
  unsigned long length = strlen(value);
  if (!buffer) {
    *size = length + 1;
    return true;
  }
  if (length >= *size) return false;
  memcpy(buffer, value, length + 1);
  *size = length;
  return true;
}

bool GetRegUint32(RegistryRootKey, const char* keyPath, const char* valueName, uint32_t* out) {
  bool exists;
  char* value = Lookup(keyPath, valueName, exists);
  if (!exists || !out) return false;
  *out = DecimalTextToUint32(value);
  return true;
}

bool GetRegInt64(RegistryRootKey, const char* keyPath, const char* valueName, int64_t* out) {
  bool exists;
  char* value = Lookup(keyPath, valueName, exists);
  if (!exists || !out) return false;
  *out = strtoll(value, nullptr, 10);
  return true;
}

bool SetRegString(RegistryRootKey, const char* keyPath, const char* valueName, const char* text) {
  if (!text) return false;
  try {
    return ChangeValue(keyPath, valueName, text);
  } catch (...) {
    return false;
  }
}

bool SetRegUint32(RegistryRootKey root, const char* keyPath, const char* valueName, uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  return SetRegString(root, keyPath, valueName, text);
}

bool SetRegInt64(RegistryRootKey root, const char* keyPath, const char* valueName, int64_t value) {
  char text[24];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return SetRegString(root, keyPath, valueName, text);
}

bool DeleteRegString(RegistryRootKey, const char* keyPath, const char* valueName) {
  try {
    return ChangeValue(keyPath, valueName, nullptr);
  } catch (...) {
    return false;
  }
}

bool GetRegNextSectionName(RegistryRootKey, int& handle, char** name) {
  if (!theDictionary) return false;
  int next = iniparser_getnextsection(theDictionary, handle);
  if (next < 0) return false;
  handle = next;
  return iniparser_getsecname_fromhandle(theDictionary, next, name) == 1;
}

bool GetRegSectionValue(RegistryRootKey, int handle, const char* valueName, char** out) {
  return theDictionary && iniparser_getnamedvalue(theDictionary, handle, valueName, out) == 1;
}
