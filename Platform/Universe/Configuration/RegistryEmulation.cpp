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

#include "Platform/Universe/Configuration/IniParser.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileUtilities.h"

namespace {

dictionary* theDictionary = nullptr;
time_t loadedModificationTime = 0;

const char* ConfigPath() { return getenv(cConfigPathVariable); }

void ReportMissingPath() { fputs("VYRClientConfigPath must be set\n", stderr); }

bool HasBlankAtAnEnd(const char* name) {
  size_t n = strlen(name);
  return n > 0 && (name[0] == ' ' || name[n - 1] == ' ');
}

// Names come from server actions: none may add a section or an option to the file, and
// each must come back from the file as it went in.
bool IsStorableName(const char* name, bool isSection) {
  if (!name || !*name || HasBlankAtAnEnd(name)) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p < 0x20 || *p == 0x7F || *p == '[' || *p == ']' || *p == '=') return false;
    if (isSection && *p == ':') return false;
  }
  if (!isSection && (name[0] == ';' || name[0] == '#')) return false;
  return true;
}

// The value line the writer would produce must read back as the same name and text.
bool IsStorableValue(const char* section, const char* name, const char* text) {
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

// The process's file-creation mask, read without changing it (umask() would race with
// files other threads are creating).
mode_t CurrentUmask() {
  mode_t mask = 022;
  if (FILE* status = fopen("/proc/self/status", "re")) {
    char line[128];
    while (fgets(line, sizeof line, status)) {
      unsigned value;
      if (sscanf(line, "Umask: %o", &value) == 1) {
        mask = value & 0777;
        break;
      }
    }
    fclose(status);
  }
  return mask;
}

void SyncFolderOf(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Writes the dictionary to a new file beside the settings file and renames it over the
// old one. On any failure the old file stays as it was and the new one is removed.
bool RewriteFile(const char* path) {
  std::string target = RewriteTarget(path);
  std::string temporary = target + ".XXXXXX";
  int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  // mkostemp makes the file 0600: keep the old file's mode, or give a new file the
  // usual 0666 less the umask.
  if (stat(target.c_str(), &status) == 0)
    fchmod(fd, status.st_mode & 07777);
  else
    fchmod(fd, 0666 & ~CurrentUmask());
  FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  bool ok = iniparser_dump_ini(theDictionary, f);
  ok = fsync(fd) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  SyncFolderOf(target);
  return true;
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
  if (!theDictionary || !IsStorableName(keyPath, true) || !IsStorableName(valueName, false))
    return false;
  if (text && !IsStorableValue(keyPath, valueName, text)) return false;
  std::string key = std::string(keyPath) + ":" + valueName;

  int count = theDictionary->n;
  int index = dictionary_find(theDictionary, key.c_str());
  std::string previous;
  bool hadValue = index >= 0 && theDictionary->val[index];
  if (hadValue) previous = theDictionary->val[index];

  bool ok = iniparser_setstr(theDictionary, keyPath, nullptr) == 0 &&
            iniparser_setstr(theDictionary, key.c_str(), text) == 0;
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

// strtoul in base 10 as a 32-bit system computes it.
uint32_t ReadUnsigned32(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint64_t value = 0;
  bool overflow = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value = 0xFFFFFFFFu;
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  uint32_t result = static_cast<uint32_t>(value);
  return negative ? 0u - result : result;
}

}  // namespace

void ReparseConfigFile() {
  try {
    const char* path = ConfigPath();
    if (!path) {
      ReportMissingPath();
      return;
    }
    struct stat status;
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
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      std::string message = std::string("Could not open config file '") + path + "'";
      perror(message.c_str());
      return;
    }
    close(fd);
    if (stat(path, &status) != 0 || status.st_mtime == loadedModificationTime) return;
    // Recorded before the load: a file that fails to load is tried again only once it
    // changes.
    loadedModificationTime = status.st_mtime;
    iniparser_freedict(theDictionary);
    theDictionary = iniparser_load(path);
  } catch (...) {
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

bool GetRegString(RegistryRootKey, const char* keyPath, const char* valueName, char* buffer,
                  unsigned long* size) {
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
  *out = ReadUnsigned32(value);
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
