// The client log of a test that runs the agent's parts in its own process: the text of
// every log file under the storage root's log folder.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "tests/TestSupport/WholeFiles.h"

namespace test_support {

inline std::string ClientLogText() {
  std::string text;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(StoragePath::GetLogLocation().FullPathName(), ignored))
    text += ReadWholeFile(entry.path().string());
  return text;
}

}  // namespace test_support
