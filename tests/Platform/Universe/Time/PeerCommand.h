// Runs the independent peers that the time tests compare against (date, Python) and
// returns what they print.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The whole standard output of a shell command line made by the test itself.
inline std::string RunCapture(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return output;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, n);
  pclose(pipe);
  return output;
}

// A temporary file holding the text, removed with the object.
class TemporaryTextFile {
public:
  explicit TemporaryTextFile(const std::string& text) {
    char name[] = "/tmp/vyr-time-test-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      ssize_t written = write(fd, text.data(), text.size());
      (void)written;
      close(fd);
      path = name;
    }
  }
  ~TemporaryTextFile() {
    if (!path.empty())
      unlink(path.c_str());
  }
  TemporaryTextFile(const TemporaryTextFile&) = delete;
  TemporaryTextFile& operator=(const TemporaryTextFile&) = delete;

  std::string path;
};

// Runs a Python script with the interpreter the build found.
inline std::string RunPython(const std::string& script) {
  TemporaryTextFile file(script);
  return RunCapture(std::string(VYR_PYTHON) + " " + file.path);
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}
