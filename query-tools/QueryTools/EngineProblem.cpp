/*
 * Repeats the checks on the engine step by step and turns the first one that fails into a
 * sentence. The folder and the file go through the same TrustProblem checks, then the file is
 * opened and its version ranges are compared with the host's. Later steps rely on the earlier ones
 * having passed, so their order matters.
 */
#include "query-tools/QueryTools/EngineProblem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/Universe/Basics/RetrySystemCalls.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Foundation/VerRange.h"

namespace {

constexpr mode_t cPermissionBits = 07777;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Permission bits as four octal digits: 0100775 is masked to 0775. The mask keeps the text at four
// characters, which fit the buffer with the NUL.
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & cPermissionBits));
  return text;
}

// What keeps the loader from trusting the folder or file at path; empty when nothing.
std::string TrustProblem(const std::string& what, const std::string& path, bool folder) {
  struct stat status;
  // stat follows symbolic links, so the target's kind, owner and mode are judged, not the link's.
  if (stat(path.c_str(), &status) != 0) {
    // Saved at once, because building the strings below may change errno.
    int error = errno;
    // ENOTDIR means a part of the path before the last is not a folder, so nothing can exist
    // there.
    if (error == ENOENT || error == ENOTDIR) return what + Quoted(path) + " is missing.";
    return what + Quoted(path) + " cannot be looked at: " + std::strerror(error) + ".";
  }
  if (folder && !S_ISDIR(status.st_mode)) return what + Quoted(path) + " is not a folder.";
  if (!folder && !S_ISREG(status.st_mode)) return what + Quoted(path) + " is not a regular file.";
  if (status.st_uid != 0 && status.st_uid != geteuid())
    return what + Quoted(path) + " is owned by uid " + std::to_string(status.st_uid) +
           ", neither root nor this user (uid " + std::to_string(geteuid()) + ").";
  // One of the two write bits is enough: 0775 is refused for its group bit, 0755 passes.
  if (status.st_mode & (S_IWGRP | S_IWOTH))
    return what + Quoted(path) + " may be written by its group or others (mode " + ModeText(status.st_mode) + ").";
  return "";
}

}  // namespace

std::string DescribeEngineProblem(const FileLocation& engine) {
  const std::string path = engine.FullPathName();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || path[0] != '/') return "The engine " + Quoted(path) + " is not a full path.";
  // An engine directly under the root has its slash at 0, where substr would give an empty folder
  // name.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);

  std::string problem = TrustProblem("The library folder ", folder, true);
  if (problem.empty()) problem = TrustProblem("The engine ", path, false);
  if (!problem.empty()) return problem;

  // Opening tests real read access, which the owner and mode checks above do not settle.
  UniqueFd file(RETRY_open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return "The engine " + Quoted(path) + " cannot be read: " + std::strerror(errno) + ".";
  file.Reset();

  VerRange evaluator, language, host;
  Stringy moduleName;
  if (!VerRange::GetVersionRanges(path.c_str(), "EvaluatorRange", evaluator, "LanguageRegistrationRange", language,
                                  moduleName))
    return "The engine " + Quoted(path) +
           " has no version section with EvaluatorRange, LanguageRegistrationRange and ModuleName.";
  // Sharing a single version is enough: 5-7 and 7-9 overlap, 5-7 and 8-9 do not. If the host's own
  // range text cannot be parsed, this check is skipped.
  if (VerRange::TextToVerRange(cHostEvaluatorRange, host) && !host.Overlaps(evaluator))
    return "The engine " + Quoted(path) + " has EvaluatorRange " + std::to_string(evaluator.Low()) + "-" +
           std::to_string(evaluator.High()) + ", outside this program's " + cHostEvaluatorRange + ".";
  return "";
}
