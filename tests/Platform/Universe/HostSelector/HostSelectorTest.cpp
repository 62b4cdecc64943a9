#include "Platform/Universe/HostSelector/HostSelector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptedNetwork.h"
#include "tests/TestSupport/IPAddressText.h"

namespace {

using namespace scripted_network;
using Behaviour = Network::Behaviour;

constexpr int cDraws = 2000;

HostSelectorEntry Candidate(IPAddress address, uint16_t port = 52311, int priority = 1, uint16_t weight = 0) {
  HostSelectorEntry entry;
  entry.name = DottedText(address);
  entry.address = address;
  entry.port = port;
  entry.priority = priority;
  entry.weight = weight;
  return entry;
}

// The names of the candidates in the order handed out, until NoMoreHosts.
std::vector<std::string> HandOutAll(HostSelector& selector, std::vector<HostSelectorEntry>* entries = nullptr) {
  std::vector<std::string> names;
  for (;;) {
    try {
      const HostSelectorEntry entry = selector.SelectHost();
      names.push_back(entry.name);
      if (entries) entries->push_back(entry);
    } catch (const NoMoreHosts&) {
      return names;
    }
    if (names.size() > 100) return names;
  }
}

const IPAddress cNear(198, 18, 3, 1);
const IPAddress cMiddle(198, 18, 2, 2);
const IPAddress cFar(198, 18, 1, 7);
const IPAddress cSpoofer(10, 66, 66, 66);

TEST(HostSelector, HandsOutTheNearestFirstWithTheirDistancesAndGateways) {
  Network network;
  network.Add(cNear, 0);
  network.Add(cMiddle, 2);
  network.Add(cFar, 5);
  // Given in an order unlike both their addresses' and their distances'.
  HostSelector selector({Candidate(cMiddle), Candidate(cFar), Candidate(cNear)}, network.Socket());
  ASSERT_EQ(network.timeouts.size(), 1u);
  EXPECT_EQ(network.timeouts[0], TimeInterval::Millisecond() * 30);
  std::vector<HostSelectorEntry> entries;
  EXPECT_EQ(HandOutAll(selector, &entries), (std::vector<std::string>{"198.18.3.1", "198.18.2.2", "198.18.1.7"}));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].maximumDistance, 0);
  EXPECT_EQ(entries[0].minimumDistance, 0);
  EXPECT_EQ(entries[1].minimumDistance, 2);
  EXPECT_EQ(entries[1].maximumDistance, 2);
  EXPECT_EQ(entries[1].gateways[0], Router(1));
  EXPECT_EQ(entries[1].gateways[1], Router(2));
  EXPECT_EQ(entries[1].gateways[2], IPAddress());
  EXPECT_EQ(entries[2].maximumDistance, 5);
  for (unsigned hop = 1; hop <= 5; ++hop) EXPECT_EQ(entries[2].gateways[hop - 1], Router(hop)) << hop;
  for (const HostSelectorEntry& entry : entries) {
    EXPECT_EQ(entry.groupSize, 1);
    EXPECT_EQ(entry.port, 52311);
  }
}

TEST(HostSelector, SendsEchoRequestsThatCarryTheProbeDistanceAndTheAddress) {
  Network network;
  network.Add(cMiddle, 2);
  HostSelector selector({Candidate(cMiddle)}, network.Socket());
  selector.SelectHost();
  // Answered at once at every distance: one pass each, up to the distance that reached it.
  ASSERT_EQ(network.pings.size(), 3u);
  for (size_t i = 0; i < network.pings.size(); ++i) {
    const Ping& ping = network.pings[i];
    EXPECT_EQ(ping.ttl, i + 1);
    EXPECT_EQ(ping.Sequence(), (i + 1) << 8);
    EXPECT_EQ(ping.Identifier(), UnixPlatform::ICMPProcessIdentifier());
    EXPECT_EQ(ping.Data(), Bytes32(cMiddle.Value()));
    EXPECT_EQ(uint8_t(ping.message[0]), 8);
    EXPECT_EQ(InternetChecksum(ping.message), 0);
  }
}

TEST(HostSelector, ProbesAPriorityGroupOnlyWhenTheBetterOnesAreUsedUp) {
  Network network;
  const IPAddress first(198, 18, 3, 10), second(198, 18, 3, 11), worse(198, 18, 3, 12);
  for (IPAddress address : {first, second, worse}) network.Add(address, 0);
  HostSelector selector({Candidate(worse, 1, 20), Candidate(first, 1, 10), Candidate(second, 1, 10)}, network.Socket());
  std::vector<std::string> handed = {selector.SelectHost().name, selector.SelectHost().name};
  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(handed, (std::vector<std::string>{"198.18.3.10", "198.18.3.11"}));
  EXPECT_TRUE(network.PingsTo(worse).empty());
  EXPECT_EQ(selector.SelectHost().name, "198.18.3.12");
  EXPECT_FALSE(network.PingsTo(worse).empty());
  EXPECT_THROW(selector.SelectHost(), NoMoreHosts);
}

TEST(HostSelector, PingsAnAddressOnceForAllItsPorts) {
  Network network;
  network.Add(cMiddle, 2);
  network.Add(cNear, 0);
  HostSelector selector({Candidate(cMiddle, 80), Candidate(cNear), Candidate(cMiddle, 8080)}, network.Socket());
  std::vector<HostSelectorEntry> entries;
  HandOutAll(selector, &entries);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].address, cNear);
  EXPECT_EQ(entries[1].address, cMiddle);
  EXPECT_EQ(entries[2].address, cMiddle);
  EXPECT_NE(entries[1].port, entries[2].port);
  EXPECT_EQ(entries[1].maximumDistance, 2);
  EXPECT_EQ(entries[2].maximumDistance, 2);
  EXPECT_EQ(entries[1].gateways, entries[2].gateways);
  std::map<int, int> perDistance;
  for (const Ping& ping : network.PingsTo(cMiddle)) ++perDistance[ping.ttl];
  EXPECT_EQ(perDistance, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}));
}

TEST(HostSelector, CandidatesThatNeverAnswerComeLastAfterEveryProbe) {
  Network network;
  const IPAddress silent(198, 18, 3, 5), absent(198, 18, 3, 6);
  network.Add(silent, 300, Behaviour::silent);  // beyond every time-to-live
  network.Add(cMiddle, 2);
  HostSelector selector({Candidate(absent), Candidate(silent), Candidate(cMiddle)}, network.Socket());
  std::vector<HostSelectorEntry> entries;
  EXPECT_EQ(HandOutAll(selector, &entries).size(), 3u);
  EXPECT_EQ(entries[0].address, cMiddle);
  EXPECT_EQ(entries[1].maximumDistance, 255);
  EXPECT_EQ(entries[2].maximumDistance, 255);
  // The routers report the silent one further off at every probe; nothing tells of the
  // absent one.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(entries[i].minimumDistance, entries[i].address == silent ? 249 : 0) << DottedText(entries[i].address);
    EXPECT_EQ(entries[i].gateways[9], entries[i].address == silent ? Router(10) : IPAddress());
  }
  std::map<int, int> perDistance;
  for (const Ping& ping : network.PingsTo(absent)) ++perDistance[ping.ttl];
  EXPECT_EQ(perDistance[1], 3);
  EXPECT_EQ(perDistance[4], 2);
  EXPECT_EQ(perDistance[8], 1);
  EXPECT_EQ(perDistance[255], 1);
  EXPECT_EQ(perDistance.size(), 40u);
}

TEST(HostSelector, NeverHandsOutACandidateReportedUnreachable) {
  {
    Network network;
    network.Add(cNear, 0, Behaviour::unreachable);
    HostSelector selector({Candidate(cNear)}, network.Socket());
    EXPECT_THROW(selector.SelectHost(), NoMoreHosts);
  }
  Network network;
  network.Add(cNear, 0, Behaviour::unreachable);
  network.Add(cMiddle, 2);
  HostSelector selector({Candidate(cNear), Candidate(cMiddle), Candidate(cNear, 8080)}, network.Socket());
  EXPECT_EQ(HandOutAll(selector), (std::vector<std::string>{"198.18.2.2"}));
  HostSelector none({}, network.Socket());
  EXPECT_THROW(none.SelectHost(), NoMoreHosts);
}

// Forged answers: each is sent for every ping to the far candidate, and none of them
// may move it ahead of the near one or bar it.
TEST(HostSelector, IgnoresAnswersThatDoNotProveThemselves) {
  const IPAddress nearer(198, 18, 2, 9);
  struct Case {
    const char* name;
    std::function<std::string(const Ping&)> forge;
  } cases[] = {
      {"echo reply from another source",
       [](const Ping& ping) { return EchoReplyFrom(cSpoofer, 64, ping.Identifier(), ping.Sequence(), ping.Data()); }},
      {"echo reply of another identifier",
       [](const Ping& ping) {
         return EchoReplyFrom(ping.to, 64, uint16_t(ping.Identifier() + 1), ping.Sequence(), ping.Data());
       }},
      {"echo reply with a low sequence byte",
       [](const Ping& ping) {
         return EchoReplyFrom(ping.to, 64, ping.Identifier(), uint16_t(ping.Sequence() | 1), ping.Data());
       }},
      {"echo reply from beyond the probe distance",
       [](const Ping& ping) {
         return EchoReplyFrom(ping.to, 64, ping.Identifier(), uint16_t(ping.Sequence() + 0x0100), ping.Data());
       }},
      {"echo reply of distance 0",
       [](const Ping& ping) { return EchoReplyFrom(ping.to, 64, ping.Identifier(), 0, ping.Data()); }},
      {"echo reply with longer data",
       [](const Ping& ping) {
         return EchoReplyFrom(ping.to, 64, ping.Identifier(), ping.Sequence(), ping.Data() + "x");
       }},
      {"echo reply with a broken checksum",
       [](const Ping& ping) {
         std::string packet = EchoReplyFrom(ping.to, 64, ping.Identifier(), ping.Sequence(), ping.Data());
         packet[22] ^= 1;
         return packet;
       }},
      {"unreachable quoting another program's request",
       [](const Ping& ping) {
         const Ping foreign{ping.to, 1, Message(8, 0, EchoBody(uint16_t(ping.Identifier() + 1), ping.Sequence(), ""))};
         return ErrorFrom(Router(1), 3, 1, foreign.Quoted());
       }},
      {"unreachable quoting a UDP datagram",
       [](const Ping& ping) { return ErrorFrom(Router(1), 3, 3, Datagram(cAgent, ping.to, 1, "12345678", 17)); }},
      {"unreachable quoting an echo reply",
       [](const Ping& ping) {
         return ErrorFrom(Router(1), 3, 1, Datagram(cAgent, ping.to, 1, Message(0, 0, ping.message.substr(4))));
       }},
      {"unreachable quoting the request cut short",
       [](const Ping& ping) { return ErrorFrom(Router(1), 3, 1, ping.Quoted().substr(0, 28)); }},
      {"time exceeded quoting another program's request",
       [](const Ping& ping) {
         const Ping foreign{ping.to, 1, Message(8, 0, EchoBody(uint16_t(ping.Identifier() + 1), ping.Sequence(), ""))};
         return ErrorFrom(Router(9), 11, 0, foreign.Quoted());
       }},
      {"echo reply carried as UDP",
       [](const Ping& ping) {
         return Datagram(ping.to, cAgent, 64, Message(0, 0, EchoBody(ping.Identifier(), ping.Sequence(), ping.Data())),
                         17);
       }},
      {"echo reply in no IPv4 header",
       [](const Ping& ping) {
         return "\x65" + EchoReplyFrom(ping.to, 64, ping.Identifier(), ping.Sequence(), ping.Data()).substr(1);
       }},
      {"too short", [](const Ping&) { return std::string("\x45\x00", 2); }},
  };
  for (const Case& c : cases) {
    Network network;
    network.Add(cFar, 3);
    network.Add(nearer, 1);
    network.afterPing = [&](const Ping& ping, std::deque<std::string>& arriving) {
      if (ping.to == cFar) arriving.push_back(c.forge(ping));
    };
    HostSelector selector({Candidate(cFar), Candidate(nearer)}, network.Socket());
    std::vector<HostSelectorEntry> entries;
    EXPECT_EQ(HandOutAll(selector, &entries), (std::vector<std::string>{"198.18.2.9", "198.18.1.7"})) << c.name;
    if (entries.size() == 2) {
      EXPECT_EQ(entries[1].maximumDistance, 3) << c.name;
      EXPECT_EQ(entries[1].gateways[0], Router(1)) << c.name;
    }
  }
}

TEST(HostSelector, ReturnsThePreviousHostWhileItsGroupLooksTheSame) {
  const IPAddress a(198, 18, 3, 1), b(198, 18, 3, 2), c(198, 18, 3, 3);
  auto makeNetwork = [&](Network& network) {
    for (IPAddress address : {a, b, c}) network.Add(address, 0);
  };
  HostSelectorEntry previous;
  {
    Network network;
    makeNetwork(network);
    HostSelector selector({Candidate(a, 80, 1, 1), Candidate(b, 80, 1, 1)}, network.Socket());
    previous = selector.SelectHost();
  }
  EXPECT_EQ(previous.groupSize, 2);
  EXPECT_EQ(previous.groupWeight, 2);
  for (int i = 0; i < 200; ++i) {
    Network network;
    makeNetwork(network);
    HostSelector selector({Candidate(b, 80, 1, 1), Candidate(a, 80, 1, 1)}, network.Socket());
    ASSERT_EQ(selector.SelectHost(previous).address, previous.address) << i;
  }
  // A third candidate changes the group: the choice is random again.
  std::map<uint32_t, int> picks;
  for (int i = 0; i < 300; ++i) {
    Network network;
    makeNetwork(network);
    HostSelector selector({Candidate(a, 80, 1, 1), Candidate(b, 80, 1, 1), Candidate(c, 80, 1, 1)}, network.Socket());
    ++picks[selector.SelectHost(previous).address.Value()];
  }
  EXPECT_EQ(picks.size(), 3u);
  // The same address on another port is another host.
  HostSelectorEntry otherPort = previous;
  otherPort.port = 81;
  picks.clear();
  for (int i = 0; i < 300; ++i) {
    Network network;
    makeNetwork(network);
    HostSelector selector({Candidate(a, 80, 1, 1), Candidate(b, 80, 1, 1)}, network.Socket());
    ++picks[selector.SelectHost(otherPort).address.Value()];
  }
  EXPECT_EQ(picks.size(), 2u);
}

TEST(HostSelector, DrawsByWeightWithinTheNearestGroup) {
  std::srand(7);
  const IPAddress light(198, 18, 3, 1), heavy(198, 18, 3, 2);
  struct Case {
    uint16_t lightWeight, heavyWeight;
    int lightAtLeast, lightAtMost;  // of cDraws
  } cases[] = {
      {0, 0, cDraws * 4 / 10, cDraws * 6 / 10},
      {1, 99, 0, cDraws * 3 / 100},
      {50, 50, cDraws * 4 / 10, cDraws * 6 / 10},
  };
  for (const Case& c : cases) {
    int lightFirst = 0;
    for (int draw = 0; draw < cDraws; ++draw) {
      Network network;
      network.Add(light, 0);
      network.Add(heavy, 0);
      HostSelector selector({Candidate(light, 80, 1, c.lightWeight), Candidate(heavy, 80, 1, c.heavyWeight)},
                            network.Socket());
      const HostSelectorEntry first = selector.SelectHost();
      ASSERT_TRUE(first.address == light || first.address == heavy);
      EXPECT_EQ(first.groupWeight, c.lightWeight + c.heavyWeight);
      const HostSelectorEntry second = selector.SelectHost();
      ASSERT_NE(second.address, first.address);
      EXPECT_EQ(second.groupSize, 1);
      EXPECT_EQ(second.groupWeight, second.weight);
      if (first.address == light) ++lightFirst;
    }
    EXPECT_GE(lightFirst, c.lightAtLeast) << c.lightWeight << "/" << c.heavyWeight;
    EXPECT_LE(lightFirst, c.lightAtMost) << c.lightWeight << "/" << c.heavyWeight;
  }
}

TEST(HostSelectorSteps, ProbeDistancesRiseByATenthAndGetFewerRounds) {
  const unsigned expected[] = {1,  2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  14, 16, 18,
                               20, 23,  26,  29,  32,  36,  40,  45,  50,  56,  62,  69, 76, 84,
                               93, 103, 114, 126, 139, 153, 169, 186, 205, 226, 249, 255};
  std::vector<unsigned> distances;
  for (uint8_t d = 0; d < 255;) distances.push_back(d = NextProbeDistance(d));
  EXPECT_EQ(distances, std::vector<unsigned>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(NextProbeDistance(255), 255);
  const unsigned rounds[] = {3, 3, 3, 3, 2, 2, 2, 2, 1, 1};
  for (unsigned d = 0; d < 10; ++d) EXPECT_EQ(ProbeRoundsForDistance(uint8_t(d)), rounds[d]) << d;
  EXPECT_EQ(ProbeRoundsForDistance(255), 1u);
}

TEST(HostSelectorSteps, EstimatesTheDistanceOfAnEchoReply) {
  struct Case {
    unsigned sent, received, distance;
  } cases[] = {
      {1, 64, 0},  {2, 63, 1}, {5, 255, 4}, {10, 20, 9}, {10, 19, 9},   {10, 4, 2},      {10, 3, 9},
      {10, 10, 9}, {12, 0, 5}, {3, 1, 0},   {3, 2, 2},   {255, 1, 254}, {200, 100, 199},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EstimateEchoDistance(uint8_t(c.sent), uint8_t(c.received)), c.distance) << c.sent << " " << c.received;
}

TEST(HostSelectorSteps, RandomChoicesStayInsideTheirRange) {
  std::srand(1);
  for (int i = 0; i < 10000; ++i) {
    EXPECT_LT(RandomBelow(3), 3u);
    StirRandomSeed(TimeInterval(i * 7919));
  }
  EXPECT_EQ(RandomBelow(1), 0u);
  std::vector<HostSelectorEntry> group(3);
  group[1].weight = 5;
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(PickWeighted(group, 0, 3, 5), 1u);
    const size_t uniform = PickWeighted(group, 1, 3, 0);
    EXPECT_TRUE(uniform == 1 || uniform == 2);
  }
}

TEST(HostSelectorSteps, FindsDistinctAddressesInAnyOrder) {
  std::vector<HostSelectorEntry> candidates;
  for (IPAddress address : {cNear, cMiddle, cNear, cFar, cMiddle, cFar}) candidates.push_back(Candidate(address));
  std::vector<size_t> walk;
  for (size_t i = 0; i < candidates.size(); i = NextDistinctAddress(candidates, 0, i, candidates.size()))
    walk.push_back(i);
  EXPECT_EQ(walk, (std::vector<size_t>{0, 1, 3}));
  walk.clear();
  for (size_t i = 2; i < 5; i = NextDistinctAddress(candidates, 2, i, 5)) walk.push_back(i);
  EXPECT_EQ(walk, (std::vector<size_t>{2, 3, 4}));
}

TEST(HostSelectorSteps, EraseAddressesKeepsTheOthersInOrder) {
  std::vector<HostSelectorEntry> candidates;
  for (IPAddress address : {cNear, cMiddle, cNear, cFar, cMiddle}) candidates.push_back(Candidate(address));
  const std::vector<IPAddress> own = {cMiddle, IPAddress(127, 0, 0, 1)};
  EraseAddresses(candidates, own);
  std::vector<std::string> left;
  for (const HostSelectorEntry& entry : candidates) left.push_back(entry.name);
  EXPECT_EQ(left, (std::vector<std::string>{"198.18.3.1", "198.18.3.1", "198.18.1.7"}));
  EraseAddresses(candidates, ConstArrayOf<IPAddress>());
  EXPECT_EQ(candidates.size(), 3u);
  const IPAddress all[] = {cNear, cFar};
  EraseAddresses(candidates, ConstArrayOf<IPAddress>(all, 2));
  EXPECT_TRUE(candidates.empty());
}

}  // namespace
