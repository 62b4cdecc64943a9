// tinyproxy as a real HTTP proxy peer on 127.0.0.1 that demands Basic credentials. It
// runs in the foreground as a child of the test and is ended by the id it started with.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Platform/Universe/Basics/MilliSecondSleep.h"

namespace http_test {

constexpr char cProxyUser[] = "vyrproxy";
constexpr char cProxyPassword[] = "proxysecret";

class ProxyPeer {
public:
  explicit ProxyPeer(const std::string& folder) {
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
      int candidate = FreePort();
      std::string config = folder + "/tinyproxy.conf";
      std::ofstream(config) << "Port " << candidate << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                            << "Allow 127.0.0.1\nBasicAuth " << cProxyUser << " " << cProxyPassword
                            << "\nDisableViaHeader Yes\nLogLevel Critical\n";
      pid = fork();
      if (pid == 0) {
        execlp("tinyproxy", "tinyproxy", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int wait = 0; wait < 500; ++wait) {  // up to about 5 s for it to listen
        if (Accepts(candidate)) {
          port = candidate;
          break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        MilliSecondSleep(10);
      }
      if (port == 0 && pid > 0) Stop();
    }
  }
  ~ProxyPeer() { Stop(); }
  ProxyPeer(const ProxyPeer&) = delete;
  ProxyPeer& operator=(const ProxyPeer&) = delete;

  int Port() const { return port; }

private:
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  static int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
  }
  static bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
  }

  pid_t pid = -1;
  int port = 0;
};

}  // namespace http_test
