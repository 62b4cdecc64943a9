#include "query-tools/QueryTools/StartUp.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/LoadEngineAndLibraries.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "query-tools/QueryTools/EngineProblem.h"
#include "query-tools/QueryTools/KVOOptionsManager.h"

namespace {

constexpr mode_t cToolUmask = 2;
constexpr size_t cWorkingFolderBytes = 1024;

// argv[0] as a full path: as it is when it begins with "/", else after the working
// folder (or alone when that cannot be read); resolved when realpath can.
FileLocation ExecutableLocation(const char* argv0) {
  std::string path = argv0 ? argv0 : "";
  if (path.empty() || path[0] != '/') {
    char folder[cWorkingFolderBytes];
    if (getcwd(folder, sizeof folder)) path = std::string(folder) + "/" + path;
  }
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) path = resolved;
  return FileLocation(path.c_str());
}

}  // namespace

void MsgFunc(const char* text) {
  if (text) std::fprintf(stderr, "%s\n", text);
}

bool StartQueryTool(int argc, char** argv) {
  umask(cToolUmask);
  const KVOOptionsManager& options = KVOOptionsManager::The();
  // Without the agent's own settings the default folders would be someone else's guess.
  if (!options.SettingsRead()) {
    std::fprintf(stderr, "Error: %s\n", options.Problem().c_str());
    return false;
  }
  if (options.StoragePath().IsEmpty()) {
    std::fprintf(stderr, "Error: Can't find data location.\n");
    return false;
  }
  StoragePath::SetStorageLocation(options.StoragePath());
  if (options.LibPath().IsEmpty()) {
    std::fprintf(stderr, "Error: Can't find library location.\n");
    return false;
  }
  StoragePath::SetLibLocation(options.LibPath());
  StoragePath::SetExecutableLocation(ExecutableLocation(argc > 0 ? argv[0] : nullptr));
  AddApplicationToModuleList();
  if (!LoadEngineAndLibraries(MsgFunc)) {
    std::string problem = DescribeEngineProblem(StoragePath::GetEngineLocation());
    if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    return false;
  }
  return true;
}
