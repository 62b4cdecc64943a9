// Owners of the system's handles: UniqueFd holds a descriptor, UniqueFile a FILE* and
// UniqueDir a DIR*. Each closes what it holds when destroyed or reset, so every path
// out of a function closes it, and is moved, never copied; release gives the handle up
// unclosed. Closing leaves errno as it was, so a failure's errno outlives the owner.
#pragma once

#include <cstdio>
#include <dirent.h>
#include <memory>

class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd; }
  bool IsOpen() const { return fd != -1; }
  explicit operator bool() const { return IsOpen(); }
  // The descriptor, no longer owned; -1 stays behind.
  int Release();
  // Closes the descriptor held (close's result is not looked at) and holds `next`.
  void Reset(int next = -1);

private:
  int fd = -1;
};

struct FileCloser {
  void operator()(FILE* file) const;
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

struct DirCloser {
  void operator()(DIR* dir) const;
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// fdopendir on a held folder descriptor. On success the DIR owns the descriptor and
// `folder` lets go of it; on failure the result is empty (errno set) and `folder`
// still holds it.
UniqueDir AdoptFolder(UniqueFd& folder);
