// Kvo: the console relevance query tool. It reads the agent's settings file for the
// storage and library folders, loads the engine and the inspector libraries as the agent
// does, and answers questions typed at its prompt or read from question files. It only
// reads the agent's files. Exit status 0 once a mode has run, -1 when start-up fails.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/LoadEngineAndLibraries.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Foundation/HostVersionResource.h"
#include "query-tools/Kvo/LinuxKVO.h"
#include "query-tools/QueryTools/EngineProblem.h"
#include "query-tools/QueryTools/EvalContext.h"
#include "query-tools/QueryTools/KVOOptionsManager.h"
#include "query-tools/QueryTools/KVOSettingsManager.h"

namespace {

constexpr size_t cWorkingFolderBytes = 1024;

void MsgFunc(const char* text) {
  if (text) std::fprintf(stderr, "%s\n", text);
}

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

int main(int argc, char** argv) {
  umask(2);
  const KVOOptionsManager& options = KVOOptionsManager::The();
  // Without the agent's own settings the default folders would be someone else's guess.
  if (!options.SettingsRead()) {
    std::fprintf(stderr, "Error: %s\n", options.Problem().c_str());
    return -1;
  }
  if (options.StoragePath().IsEmpty()) {
    std::fprintf(stderr, "Error: Can't find data location.\n");
    return -1;
  }
  StoragePath::SetStorageLocation(options.StoragePath());
  if (options.LibPath().IsEmpty()) {
    std::fprintf(stderr, "Error: Can't find library location.\n");
    return -1;
  }
  StoragePath::SetLibLocation(options.LibPath());
  StoragePath::SetExecutableLocation(ExecutableLocation(argc > 0 ? argv[0] : nullptr));
  AddApplicationToModuleList();
  if (!LoadEngineAndLibraries(MsgFunc)) {
    std::string problem = DescribeEngineProblem(StoragePath::GetEngineLocation());
    if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    return -1;
  }

  SiteMapHolder::FindAll(false, nullptr, nullptr);
  EvalContext context(KVOSettingsManager::GetSettingData, KVOSettingsManager::GetNextSettingData);
  if (argc >= 2)
    LinuxKVO::Evaluate(argc, argv, &context);
  else
    LinuxKVO::Evaluate(&context);
  return 0;
}
