// Reads arbitrary bytes as a compressed file: every outcome must be content or one of
// the format's and file layer's errors, never a crash or a read out of bounds.
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Compression/CompressedFileReader.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "tests/TestSupport/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_scratch::WriteInput(data, size);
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
