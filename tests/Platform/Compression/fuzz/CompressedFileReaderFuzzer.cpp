// Reads arbitrary bytes as a compressed file: every outcome must be content or one of
// the format's and file layer's errors, never a crash or a read out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "Platform/Compression/CompressedFileReader.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // One scratch file for the whole run, removed when the process exits.
  struct Scratch {
    Scratch()
    {
      char pattern[] = "/tmp/vyr-fuzz-compressed-XXXXXX";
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
  try {
    FileReadingPath file(FileLocation(path.c_str()));
    auto reader = std::make_unique<CompressedFileReader>(file);
    unsigned char chunk[1024];
    for (int reads = 0; reader->Unfinished() && reads < 4096; ++reads) {
      Buffer buffer(chunk, sizeof chunk);
      *reader >> buffer;
    }
    reader->VerifyContent();
  } catch (const FormatError&) {
  } catch (const FileIOError&) {
  }
  return 0;
}
