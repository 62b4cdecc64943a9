// Loads the stand-in engine into a benchmark program as a host does (the host's own entry
// first), from a private copy of the built library given as STAND_IN_ENGINE.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"

namespace bench {

inline bool LoadStandInEngine() {
  std::string folder = std::filesystem::temp_directory_path().string() + "/vyr-engine-XXXXXX";
  if (!mkdtemp(&folder[0])) return false;
  std::string library = folder + "/libEngine.so";
  std::error_code error;
  bool copied = std::filesystem::copy_file(STAND_IN_ENGINE, library, error);
  AddApplicationToModuleList();
  bool loaded = copied && RawInspectorEvaluator::LoadEngine(FileLocation(library.c_str()), "libEngine.so");
  std::filesystem::remove_all(folder, error);  // the loaded library stays mapped
  return loaded;
}

}  // namespace bench
