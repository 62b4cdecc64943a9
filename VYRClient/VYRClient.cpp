// The agent program: detaches unless told -noservice, installs its signal handlers,
// records its executable's path and runs ClientMain.
#include "Platform/Universe/Configuration/StoragePath.h"
#include "VYRClient/Process/AgentProcess.h"
#include "VYRClient/ServiceLoop/ClientMain.h"

int main(int argc, char** argv) {
  // Before detaching: a relative argv[0] means something only in this folder.
  const FileLocation executable = FindExecutableLocation(argv[0]);
  // Before detaching, where its line still reaches the terminal: without its settings
  // the agent would run on another storage root than the one meant.
  if (!CheckSettingsFile()) return 1;
  if (!IsNoService(argc, argv)) DetachFromTerminal();
  InstallSignalHandlers();
  StoragePath::SetExecutableLocation(executable);
  return ClientMain(nullptr) ? 0 : 1;
}
