// Reads arbitrary bytes as an object file and looks up a version property: every
// outcome must be a value or ResourceError, never a read out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Platform/Universe/Foundation/VersionResource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // One scratch file for the whole run, removed when the process exits.
  struct Scratch {
    Scratch()
    {
      char pattern[] = "/tmp/vyr-fuzz-elf-XXXXXX";
      int fd = mkstemp(pattern);
      if (fd != -1)
        close(fd);
      path = pattern;
    }
    ~Scratch() { unlink(path.c_str()); }
    std::string path;
  };
  static const Scratch scratch;
  const std::string& path = scratch.path;
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  char value[64];
  for (const char* key : {"ModuleName", "EvaluatorRange"}) {
    try {
      GetResourceProperty(path.c_str(), key, static_cast<unsigned>(std::string(key).size()), value, sizeof value);
    } catch (const ResourceError&) {
    }
  }
  return 0;
}
