#include "tests/TestSupport/XServer.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace {

constexpr auto cStartTimeout = std::chrono::seconds(15);
constexpr auto cStopTimeout = std::chrono::seconds(5);
constexpr size_t cCookieBytes = 16;
constexpr uint16_t cFamilyLocal = 256;    // authority entry for a host's local connections
constexpr uint16_t cFamilyWild = 0xffff;  // authority entry for any host

void PutCounted(std::string& out, const std::string& field) {
  out.push_back(static_cast<char>(field.size() >> 8));
  out.push_back(static_cast<char>(field.size() & 0xff));
  out += field;
}

void PutEntry(std::string& out, uint16_t family, const std::string& address, const std::string& cookie) {
  out.push_back(static_cast<char>(family >> 8));
  out.push_back(static_cast<char>(family & 0xff));
  PutCounted(out, address);
  PutCounted(out, "");  // no display number: the entry holds for every display
  PutCounted(out, "MIT-MAGIC-COOKIE-1");
  PutCounted(out, cookie);
}

// Entries for any display, so the file can be written before the server has chosen its
// number: one for any host, and one for this host for clients that know no wildcard.
std::string AuthorityEntries() {
  std::random_device random;
  std::string cookie;
  for (size_t i = 0; i < cCookieBytes; ++i) cookie.push_back(static_cast<char>(random() & 0xff));
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  std::string entries;
  PutEntry(entries, cFamilyWild, "", cookie);
  PutEntry(entries, cFamilyLocal, host, cookie);
  return entries;
}

}  // namespace

XServer::XServer(const std::string& folder) {
  std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) {
    failure = "Xvfb is not installed";
    return;
  }
  authorityFile = folder + "/Xauthority";
  {
    std::ofstream file(authorityFile, std::ios::binary | std::ios::trunc);
    file << AuthorityEntries();
    if (!file) {
      failure = "cannot write " + authorityFile;
      return;
    }
  }
  ChildProcess::Options options;
  options.path = xvfb;
  options.argv = {"Xvfb",
                  "-displayfd",
                  "1",
                  "-nolisten",
                  "tcp",
                  "-noreset",
                  "-auth",
                  authorityFile,
                  "-screen",
                  "0",
                  std::to_string(cScreenWidth) + "x" + std::to_string(cScreenHeight) + "x24"};
  options.environment = EnvironmentWith({});
  options.errorFile = folder + "/Xvfb.log";
  try {
    server = std::make_unique<ChildProcess>(options);
  } catch (const std::exception& e) {
    failure = std::string("cannot start Xvfb: ") + e.what();
    return;
  }
  // The server writes its display number once it listens.
  if (!server->ReadLine(cStartTimeout) || server->Output().empty()) {
    failure = "Xvfb did not report a display; see " + options.errorFile;
    return;
  }
  std::string number = server->Output().substr(0, server->Output().find('\n'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    failure = "Xvfb reported no display number";
    return;
  }
  display = ":" + number + ".0";
}

XServer::~XServer() {
  if (server && server->Running()) {
    kill(server->Pid(), SIGTERM);
    server->Wait(cStopTimeout);  // kills it when it hangs
  }
}

std::vector<std::string> XServer::PromptEnvironment() const {
  std::vector<std::string> environment = {"DISPLAY=" + display, "XAUTHORITY=" + authorityFile};
  for (auto& variable : SanitizerEnvironment()) environment.push_back(variable);
  return environment;
}

std::vector<std::string> XServer::ToolEnvironment() const {
  return EnvironmentWith({"DISPLAY=" + display, "XAUTHORITY=" + authorityFile});
}
