// Runs the independent peers that tests compare against (Python at VYR_PYTHON, date,
// sha1sum, bzip2, openssl, readelf...) and hands back what they print. Owns the
// temporary files it makes for a run; borrows nothing from the code under test.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport/WholeFiles.h"

namespace peer_process {

// The standard output of a peer and how it ended.
struct CapturedRun {
  std::string output;
  bool started = false;  // false when the shell could not be started
  int status = -1;       // the wait status pclose gives: 0 for a clean exit
};

// Runs a shell command line made by the test; returns its standard output and status.
inline CapturedRun RunCaptureWithStatus(const std::string& command) {
  CapturedRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  run.started = true;
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, got);
  run.status = pclose(pipe);
  return run;
}

// Runs a shell command line made by the test; returns its whole standard output.
inline std::string RunCapture(const std::string& command) { return RunCaptureWithStatus(command).output; }

// A file in /tmp holding the given bytes, removed with the object; Path() is empty when
// it could not be made or fully written.
class TemporaryFile {
public:
  explicit TemporaryFile(const std::string& bytes) {
    char name[] = "/tmp/vyr-peer-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    close(fd);
    if (done == bytes.size())
      path = name;
    else
      unlink(name);
  }
  ~TemporaryFile() {
    if (!path.empty()) unlink(path.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& Path() const { return path; }

private:
  std::string path;
};

// Runs a peer command with the bytes on its standard input; returns its standard output.
inline std::string RunPeerOnBytes(const std::string& command, const std::string& bytes) {
  TemporaryFile input(bytes);
  if (input.Path().empty()) return "";
  return RunCapture(command + " < " + input.Path());
}

// The text single-quoted for the shell, so that it stays one word whatever it holds.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Runs a Python script (given as text) with shell-ready arguments; returns its output.
inline std::string RunPythonWithArguments(const std::string& script, const std::string& arguments) {
  TemporaryFile file(script);
  if (file.Path().empty()) return "";
  return RunCapture(std::string(VYR_PYTHON) + " " + file.Path() + (arguments.empty() ? "" : " " + arguments));
}

// Runs a Python script (given as text); returns its standard output.
inline std::string RunPython(const std::string& script) { return RunPythonWithArguments(script, ""); }

// Runs a Python script over an input text, whose file it gets as sys.argv[1]; returns its
// output, and fails the test (showing the script's errors) unless the script exits 0.
inline std::string RunPython(const std::string& script, const std::string& input) {
  TemporaryFile file(script), in(input), errors("");
  if (file.Path().empty() || in.Path().empty() || errors.Path().empty()) return "";
  CapturedRun run =
      RunCaptureWithStatus(std::string(VYR_PYTHON) + " " + file.Path() + " " + in.Path() + " 2> " + errors.Path());
  EXPECT_EQ(run.status, 0) << test_support::ReadWholeFile(errors.Path());
  return run.output;
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace peer_process
