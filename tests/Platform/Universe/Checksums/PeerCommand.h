// Runs an independent peer program over bytes in a temporary file and returns its output.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

inline std::string RunPeerOnBytes(const std::string& command, const std::string& bytes) {
  char path[] = "/tmp/vyr-peer-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0)
    return "";
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    close(fd);
    unlink(path);
    return "";
  }
  close(fd);
  std::string output;
  if (FILE* pipe = popen((command + " < " + path).c_str(), "r")) {
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
      output.append(chunk, got);
    pclose(pipe);
  }
  unlink(path);
  return output;
}
