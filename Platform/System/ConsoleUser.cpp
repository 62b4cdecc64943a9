/*
 * Answers questions about the console from system records looked up anew on each call. The utmp
 * queries walk the entries through a UtmpReader and stop at the first match. The two paths come
 * from the environment with a built-in fallback, and GetXServerActive uses XSocketFolder, so
 * overriding that folder changes its answer too.
 */
#include "Platform/System/ConsoleUser.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Foundation/SystemUtilities.h"

namespace {

std::string SettingOr(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != 0 ? value : fallback;
}

bool IsConsoleLine(const utmp& record) {
  // ut_line need not be NUL-terminated when it fills the field.
  size_t length = strnlen(record.ut_line, sizeof record.ut_line);
  auto is = [&](const char* line) {
    // Length and bytes must both agree, so ":0.0" does not pass for ":0".
    return length == std::strlen(line) && std::memcmp(record.ut_line, line, length) == 0;
  };
  return is("console") || is(":0");
}

}  // namespace

std::string PromptProgramPath() { return SettingOr(cPromptProgramPathVariable, cDefaultPromptProgramPath); }

std::string XSocketFolder() { return SettingOr(cXSocketFolderVariable, cDefaultXSocketFolder); }

bool ExistsCurrentUser() {
  UtmpReader reader;
  while (const utmp* record = reader.Next())
    if (record->ut_type == USER_PROCESS) return true;
  return false;
}

Stringy GetLocalUserOnConsole() {
  UtmpReader reader;
  while (const utmp* record = reader.Next()) {
    if (record->ut_type != USER_PROCESS || !IsConsoleLine(*record)) continue;
    return Stringy(record->ut_user, strnlen(record->ut_user, sizeof record->ut_user));
  }
  return Stringy();
}

bool GetXServerActive() {
  std::string folder = XSocketFolder();
  TypedFileLoop sockets(FileLocation(folder.c_str()), "X0*");
  // One matching name is enough; no connection to the socket is tried.
  return sockets.Unfinished();
}

bool GetUserHomeFolder(const char* user, std::string& home) {
  if (user == nullptr || *user == 0) return false;
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<size_t>(hint > 0 ? hint : cPasswordBufferBytes));
  passwd entry{};
  passwd* found = nullptr;
  int result;
  for (;;) {
    result = getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found);
    if (result == EINTR) continue;
    if (result != ERANGE || buffer.size() >= cPasswordBufferMaxBytes) break;
    // ERANGE means the entry did not fit. From the 16384-byte fallback, six doublings reach the
    // 1048576-byte limit, where another ERANGE ends the loop.
    buffer.resize(buffer.size() * 2);
  }
  // getpwnam_r reports an unknown user as result 0 with a null entry, so both are tested.
  if (result != 0 || found == nullptr || found->pw_dir == nullptr) return false;
  home = found->pw_dir;
  return true;
}
