// Kvo: the console relevance query tool. It reads the agent's settings file for the
// storage and library folders, loads the engine and the inspector libraries as the agent
// does, and answers questions typed at its prompt or read from question files. It only
// reads the agent's files. Exit status 0 once a mode has run, -1 when start-up fails.
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Foundation/HostVersionResource.h"
#include "query-tools/Kvo/LinuxKVO.h"
#include "query-tools/QueryTools/EvalContext.h"
#include "query-tools/QueryTools/KVOSettingsManager.h"
#include "query-tools/QueryTools/StartUp.h"

int main(int argc, char** argv) {
  if (!StartQueryTool(argc, argv)) return cExitStartUpFailed;

  SiteMapHolder::FindAll(false, nullptr, nullptr);
  EvalContext context(KVOSettingsManager::GetSettingData, KVOSettingsManager::GetNextSettingData);
  if (argc >= 2)
    LinuxKVO::Evaluate(argc, argv, &context);
  else
    LinuxKVO::Evaluate(&context);
  return 0;
}
