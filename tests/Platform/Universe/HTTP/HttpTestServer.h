// The scripted HTTP peer of the client tests and the download benchmark (http_server.py)
// as a child process on 127.0.0.1. The server ends when its standard input closes, so it goes with the test
// even when the test dies; the object also ends it, by the id it started.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace http_test {

class HttpTestServer {
public:
  // Starts the server, logging each request's bytes into logFolder when it is given.
  explicit HttpTestServer(const std::string& logFolder = "") {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      std::string script = std::string(VYR_SOURCE_DIR) + "/tests/Platform/Universe/HTTP/http_server.py";
      if (logFolder.empty())
        execl(VYR_PYTHON, VYR_PYTHON, script.c_str(), static_cast<char*>(nullptr));
      else
        execl(VYR_PYTHON, VYR_PYTHON, script.c_str(), logFolder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    input = toChild[1];
    FILE* out = fdopen(fromChild[0], "r");
    if (out == nullptr) return;
    char line[32] = {};
    if (std::fgets(line, sizeof line, out) != nullptr) port = std::atoi(line);
    std::fclose(out);
  }
  ~HttpTestServer() {
    if (input >= 0) close(input);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Port() const { return port; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string URL(const std::string& path) const { return Base() + path; }

private:
  pid_t pid = -1;
  int input = -1;
  int port = 0;
};

}  // namespace http_test
