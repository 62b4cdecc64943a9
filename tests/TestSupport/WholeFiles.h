// Whole-file reads and writes for tests, through the standard library, so that what a
// test puts in place or checks does not pass through the file layer under test.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

// Puts the file's whole content in `bytes`; false when it cannot be opened or read.
inline bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The file's whole content, or empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

// Makes the file or empties it, then writes the bytes into it; false when they could not
// all be written.
inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

}  // namespace test_support
