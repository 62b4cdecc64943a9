// What the agent needs in its storage root to start: the stand-in engine installed as
// VYRLib/libEngine.so (a copy owned by the test's user and writable by nobody else, as
// the engine check asks) and a configured action-site masthead. A test program that
// includes this is given the built engine as STAND_IN_ENGINE and the built action-site
// masthead fixture as VYR_ACTION_SITE_MASTHEAD; the agent finds the library folder
// through the LibPath option and the masthead through VYRClientActionMastheadPath.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace test_support {

constexpr const char* cActionMastheadVariable = "VYRClientActionMastheadPath";

inline std::string AgentLibFolder(const std::string& root) { return root + "/VYRLib"; }

// Copies `from` to `to` with the mode; false on any failure.
inline bool InstallFile(const std::string& from, const std::string& to, mode_t mode) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return !error && chmod(to.c_str(), mode) == 0;
}

// root/VYRLib (mode 0755) with the engine in it as libEngine.so (mode 0755).
inline bool InstallEngine(const std::string& root, const std::string& engine = STAND_IN_ENGINE) {
  const std::string lib = AgentLibFolder(root);
  std::error_code error;
  std::filesystem::create_directories(lib, error);
  if (error || chmod(lib.c_str(), 0755) != 0) return false;
  return InstallFile(engine, lib + "/libEngine.so", 0755);
}

// A copy of the masthead at `to`, the file the agent is configured with.
inline bool InstallActionMasthead(const std::string& to, const std::string& masthead = VYR_ACTION_SITE_MASTHEAD) {
  return InstallFile(masthead, to, 0644);
}

// The agent values that point the agent at the root and its library folder.
inline std::vector<std::pair<std::string, std::string>> AgentRootOptions(const std::string& root) {
  return {{"StoragePath", root}, {"LibPath", AgentLibFolder(root)}};
}

}  // namespace test_support
