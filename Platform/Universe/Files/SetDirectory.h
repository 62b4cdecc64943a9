// SetDirectory: changes the process's working directory for a scope and returns to the
// old one when reset or destroyed. The working directory belongs to the whole process:
// while one is alive every relative path of every thread resolves against it.
#pragma once

#include <cstddef>

class SetDirectory {
public:
  static constexpr size_t cPathBufferBytes = 1024;

  // When the current directory cannot be read, nothing is saved and nothing changes.
  explicit SetDirectory(const char* path);
  SetDirectory(const SetDirectory&) = delete;
  SetDirectory& operator=(const SetDirectory&) = delete;
  ~SetDirectory();

  void Reset();  // back to the saved directory, which is then forgotten

private:
  char* savedDirectory = nullptr;
};
