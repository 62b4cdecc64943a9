// The fuzz harnesses read their input from a file: FuzzInputFile writes the bytes to one
// scratch file, made once per run and removed when the process exits, and returns its
// path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

inline const std::string& FuzzInputFile(const uint8_t* data, size_t size)
{
  struct Scratch {
    Scratch()
    {
      char pattern[] = "/tmp/vyr-fuzz-XXXXXX";
      int fd = mkstemp(pattern);
      if (fd != -1)
        close(fd);
      path = pattern;
    }
    ~Scratch() { unlink(path.c_str()); }
    std::string path;
  };
  static const Scratch scratch;
  if (FILE* file = std::fopen(scratch.path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  return scratch.path;
}
