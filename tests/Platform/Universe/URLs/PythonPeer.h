// Runs a Python script (the independent peer of these tests) once over an input text and
// returns what it printed. The script reads the input file named by sys.argv[1].
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

inline std::string RunPython(const std::string& script, const std::string& input) {
  char folder[] = "/tmp/vyr-python-XXXXXX";
  if (!mkdtemp(folder)) return "";
  std::string base = folder;
  std::ofstream(base + "/script.py", std::ios::binary) << script;
  std::ofstream(base + "/input", std::ios::binary) << input;
  std::string command = std::string(VYR_PYTHON) + " " + base + "/script.py " + base + "/input > " + base +
                        "/output 2> " + base + "/errors";
  int status = system(command.c_str());
  std::stringstream output, errors;
  output << std::ifstream(base + "/output", std::ios::binary).rdbuf();
  errors << std::ifstream(base + "/errors", std::ios::binary).rdbuf();
  EXPECT_EQ(status, 0) << errors.str();
  for (const char* name : {"/script.py", "/input", "/output", "/errors"}) unlink((base + name).c_str());
  rmdir(folder);
  return output.str();
}

// Lines of a text, without their line feeds.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}
