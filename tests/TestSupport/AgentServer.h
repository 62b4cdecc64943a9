// The agent's server for tests that run the agent (in the test process or as the
// program): agent_server.py on 127.0.0.1 registers the agent with the test's listen port
// and keeps and accepts its reports. The agent registers and reports at its action
// site's authority, so the test configures an action-site masthead signed at run time
// for this server (make_action_site_mastheads.sh with the server's base URL). A test
// program that signs them is given the masthead fixtures' keys folder as
// VYR_MASTHEAD_KEYS_DIR.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/TestSupport/ScriptedServer.h"
#include "tests/TestSupport/SpawnedChild.h"
#include "tests/TestSupport/WholeFiles.h"

namespace test_support {

// The request line's start of a registration and of a report post.
constexpr const char* cRegistrationRequest = "GET /cgi-bin/vtmarven/clientregister.exe?RequestType=";
constexpr const char* cReportRequest = "POST /cgi-bin/vtmarven/PostResults.exe ";

// How many of the request lines start with the text.
inline size_t CountRequests(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

#ifdef VYR_MASTHEAD_KEYS_DIR
// Signs the action-site mastheads (action-site.mh, other-action-site.mh, rekeyed.mh and
// the others the script lists) into the folder with the base URL ("http://127.0.0.1:P")
// in their URLs; false, with the script's errors added to the test, when it fails.
inline bool SignActionSiteMastheads(const std::string& folder, const std::string& base) {
  const std::string errors = folder + ".errors";
  SpawnedChild run({"/bin/sh", std::string(VYR_SOURCE_DIR) + "/tests/VYRClient/make_action_site_mastheads.sh", folder,
                    VYR_MASTHEAD_KEYS_DIR, base},
                   false, errors);
  std::string output;
  const int status = run.Finish(output);
  if (status != 0) ADD_FAILURE() << "signing the mastheads failed: " << output << ReadWholeFile(errors);
  return status == 0;
}
#endif

class AgentServer : public ScriptedServer {
public:
  explicit AgentServer(const std::string& address = "127.0.0.1")
      : ScriptedServer("tests/TestSupport/agent_server.py", address) {}

  std::string Base() const { return "http://" + Authority(); }
  // The registration answer gives this listen port.
  void AnswerWithListenPort(uint16_t port) const { Control("{\"listen_port\": " + std::to_string(port) + "}"); }
  size_t Registrations() const { return CountRequests(Requests(), cRegistrationRequest); }
  size_t Reports() const { return CountRequests(Requests(), cReportRequest); }
};

}  // namespace test_support
