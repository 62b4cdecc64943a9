// Reads arbitrary bytes as an object file and looks up a version property: every
// outcome must be a value or ResourceError, never a read out of bounds.
#include <cstdint>
#include <string>

#include "Platform/Universe/Foundation/VersionResource.h"
#include "tests/TestSupport/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_scratch::WriteInput(data, size);
  char value[64];
  for (const char* key : {"ModuleName", "EvaluatorRange"}) {
    try {
      GetResourceProperty(path.c_str(), key, static_cast<unsigned>(std::string(key).size()), value, sizeof value);
    } catch (const ResourceError&) {
    }
  }
  return 0;
}
