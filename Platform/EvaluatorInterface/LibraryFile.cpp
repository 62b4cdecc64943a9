/*
 * Walks down a library's path one descriptor at a time and tests each with fstat, so a test
 * applies to the object opened and not to a name that may since point elsewhere. Open sets file
 * and loadPath last, once every test has passed; OpenInspector and LoaderMessage build on them.
 */
#include "Platform/EvaluatorInterface/LibraryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Universe/Basics/RetrySystemCalls.h"

namespace {

// Mode 0755 passes, while 0775 fails on the group's write bit. A failing fstat counts as a
// refusal.
bool Trusted(int fd, bool folder) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) return false;
  if (status.st_uid != 0 && status.st_uid != geteuid()) return false;
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int RetryOpenAt(int folder, const char* name, int flags) {
  int fd;
  do fd = openat(folder, name, flags | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool LibraryFile::Open(const FileLocation& where, unsigned folders) {
  // Clears the earlier result first, so a failed Open leaves no descriptor and an empty load path.
  file.Reset();
  loadPath[0] = 0;
  location = where;
  std::string path = where.FullPathName();
  if (path.empty() || path[0] != '/' || folders == 0) return false;

  // The path's components; the top checked folder is opened by its path, each one
  // below it by name from the folder above.
  std::vector<std::string> names;
  // Empty components are dropped: "//opt/lib/" gives "opt" and "lib".
  for (size_t at = 1; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) names.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  if (names.size() < folders + 1) return false;
  // A ".." would step out of the folder just checked.
  for (const std::string& name : names)
    if (name == "." || name == "..") return false;

  std::string top;
  // For "/opt/lib/Inspectors/x.so" with folders 2, top becomes "/opt/lib", the loop below opens
  // "Inspectors", and "x.so" is opened last. With folders 1, top is the whole parent path and the
  // loop does nothing.
  for (size_t i = 0; i + folders < names.size(); ++i) top += "/" + names[i];
  UniqueFd folder(RETRY_open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder || !Trusted(folder.Get(), true)) return false;
  for (size_t i = names.size() - folders; i + 1 < names.size(); ++i) {
    UniqueFd below(RetryOpenAt(folder.Get(), names[i].c_str(), O_RDONLY | O_DIRECTORY));
    if (!below || !Trusted(below.Get(), true)) return false;
    folder = std::move(below);
  }
  UniqueFd opened(RetryOpenAt(folder.Get(), names.back().c_str(), O_RDONLY));
  if (!opened || !Trusted(opened.Get(), false)) return false;
  file = std::move(opened);
  std::snprintf(loadPath, sizeof loadPath, "/proc/self/fd/%d", file.Get());
  return true;
}

bool LibraryFile::OpenInspector(const FileLocation& where, VerRange& context, VerRange& language, Stringy& moduleName) {
  return Open(where, cInspectorFolders) &&
         VerRange::GetVersionRanges(LoadPath(), "ContextRange", context, "LanguageRegistrationRange", language,
                                    moduleName);
}

Stringy LibraryFile::LoaderMessage(const char* text) const {
  if (text == nullptr) return Stringy();
  size_t length = std::strlen(loadPath);
  // With descriptor 7, "/proc/self/fd/7: bad header" becomes "/opt/lib/x.so: bad header"; text
  // that starts otherwise is returned unchanged.
  if (length == 0 || std::strncmp(text, loadPath, length) != 0) return Stringy(text);
  Stringy message(location.FullPathName());
  message += text + length;
  return message;
}

void LibraryFile::KeepForProcess() { (void)file.Release(); }
