// utmp fixtures: files made by `utmpdump -r` from records in its text form, the name and
// home folder of the user the test runs as (from the password database), and an
// environment variable set for the life of an object.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/TestSupport/WholeFiles.h"

namespace test_support {

constexpr int cUtmpUserProcess = 7;  // USER_PROCESS in utmpdump's text
constexpr int cUtmpDeadProcess = 8;  // DEAD_PROCESS

struct UtmpRecord {
  int type;
  std::string user;
  std::string line;
};

// Writes the records through utmpdump into path; false when that failed.
inline bool MakeUtmpFile(const std::string& path, const std::vector<UtmpRecord>& records) {
  std::string text;
  int pid = 40000;  // utmpdump wants five digits and a host field that is not empty
  for (const UtmpRecord& record : records)
    text += "[" + std::to_string(record.type) + "] [" + std::to_string(pid++) + "] [ts/1] [" + record.user + "] [" +
            record.line + "] [                    ] [0.0.0.0] [2026-12-01T08:00:00,000000+00:00]\n";
  if (!WriteWholeFile(path + ".txt", text)) return false;
  std::string command = "utmpdump -r < '" + path + ".txt' > '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

inline const passwd* OwnPasswordEntry() {
  static passwd entry;
  static std::vector<char> buffer(1 << 16);
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0) return nullptr;
  return found;
}

// The test's own user name and home folder; empty when the database has no entry.
inline std::string OwnUserName() {
  const passwd* own = OwnPasswordEntry();
  return own != nullptr ? own->pw_name : "";
}
inline std::string OwnHomeFolder() {
  const passwd* own = OwnPasswordEntry();
  return own != nullptr ? own->pw_dir : "";
}

// Sets (or with no value unsets) the variable and puts the old state back when it goes.
class ScopedVariable {
public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name(name) {
    if (const char* old = std::getenv(name)) previous = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (previous)
      setenv(name.c_str(), previous->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  std::string name;
  std::optional<std::string> previous;
};

}  // namespace test_support
