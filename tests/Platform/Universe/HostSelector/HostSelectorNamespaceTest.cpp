// The selector over real routes: a script makes network namespaces of their own, joined
// by veth pairs, and runs this test again inside the agent's, where it probes a relay
// on its own link, one behind a router and an address the router reports unreachable.
#include "Platform/Universe/HostSelector/HostSelector.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "tests/TestSupport/IPAddressText.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/Privilege.h"

namespace {

constexpr int cNamespacesUnavailable = 77;  // the script's status

const IPAddress cNearRelay(198, 18, 3, 1);
const IPAddress cFarRelay(198, 18, 2, 2);
const IPAddress cUnreachable(198, 18, 9, 9);
const IPAddress cRouter(198, 18, 1, 1);

HostSelectorEntry Candidate(IPAddress address) {
  HostSelectorEntry entry;
  entry.address = address;
  entry.port = 52311;
  entry.priority = 1;
  return entry;
}

bool InsideTheAgentNamespace() { return std::getenv("VYR_RELAY_NAMESPACE_AGENT") != nullptr; }

std::string ThisProgram() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

void SelectOverRealRoutes() {
  // The far relay's address is below the near one's, so distances reorder the candidates
  // that were sorted by address.
  HostSelector selector({Candidate(cUnreachable), Candidate(cNearRelay), Candidate(cFarRelay)});
  const HostSelectorEntry first = selector.SelectHost();
  EXPECT_EQ(first.address, cNearRelay);
  EXPECT_EQ(first.maximumDistance, 0);
  const HostSelectorEntry second = selector.SelectHost();
  EXPECT_EQ(second.address, cFarRelay);
  EXPECT_EQ(second.minimumDistance, 1);
  EXPECT_EQ(second.maximumDistance, 1);
  EXPECT_EQ(second.gateways[0], cRouter);
  EXPECT_THROW(selector.SelectHost(), NoMoreHosts);
}

TEST(HostSelectorNamespaces, PicksTheNearRelayThenTheOneBehindTheRouterThenNoMore) {
  if (InsideTheAgentNamespace()) return SelectOverRealRoutes();
  VYR_REQUIRE_OR_SKIP(geteuid() == 0, "making network namespaces needs root");
  const std::string command = "bash " +
                              peer_process::ShellQuote(std::string(VYR_SOURCE_DIR) +
                                                       "/tests/Platform/Universe/HostSelector/"
                                                       "relay_namespaces.sh") +
                              " " + peer_process::ShellQuote(ThisProgram()) +
                              " --gtest_filter=HostSelectorNamespaces.* 2>&1";
  const peer_process::CapturedRun run = peer_process::RunCaptureWithStatus(command);
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  VYR_REQUIRE_OR_SKIP(WEXITSTATUS(run.status) != cNamespacesUnavailable,
                      "network namespaces cannot be made here: " + run.output);
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
}

}  // namespace
