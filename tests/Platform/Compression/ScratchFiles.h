// Helpers shared by the compressed-file and the foundation tests: a scratch folder
// under /tmp removed with the object, and whole-file reads and writes through the
// standard library (independent of the code under test).
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace scratch_files {

class ScratchFolder {
public:
  ScratchFolder()
  {
    char pattern[] = "/tmp/vyr-test-XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~ScratchFolder()
  {
    if (!path.empty())
      std::system(("rm -rf '" + path + "'").c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }

private:
  std::string path;
};

inline std::string ReadAll(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace scratch_files
