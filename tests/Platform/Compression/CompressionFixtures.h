// Helpers of the compressed-file tests: sample contents, and the independent Python
// writer and checker. Scratch folders and whole-file reads come from tests/TestSupport.
#pragma once

#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>

namespace compression_fixtures {

inline long FileSize(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

inline std::string RandomBytes(size_t length, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(length, '\0');
  for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

inline std::string Text(size_t length) {
  std::string text;
  for (unsigned line = 0; text.size() < length; ++line)
    text += "Line " + std::to_string(line) + ": relevance of the site's messages\r\n";
  text.resize(length);
  return text;
}

inline int Python(const std::string& arguments) {
  std::string command = std::string(VYR_PYTHON) +
                        " '" VYR_SOURCE_DIR "/tests/Platform/Compression/fixtures/compressed_file.py' " + arguments;
  return std::system(command.c_str());
}

}  // namespace compression_fixtures
