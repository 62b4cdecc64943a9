/*
 * Hands out candidate hosts one at a time: lowest priority value first, then nearest by ICMP
 * probing, then at random by weight. All state lies in one vector cut by three indexes: entries
 * before untried are handed out, those up to distanceGroupEnd are equally near, and those up to
 * priorityGroupEnd share a priority. A pick refills these groups when they run empty, and
 * refilling the distance group sends pings with a growing time-to-live. Answers only narrow each
 * candidate's minimum and maximum distance. When the vector is used up, NoMoreHosts is thrown.
 */
#include "Platform/Universe/HostSelector/HostSelector.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Platform/Universe/ICMP/ICMPEcho.h"
#include "Platform/Universe/ICMP/ICMPError.h"
#include "Platform/Universe/ICMP/ICMPMessage.h"
#include "Platform/Universe/IP/IP4Packet.h"
#include "Platform/Universe/Time/TimeMark.h"

namespace {

// The probe distance rides in the high byte of the echo sequence number.
constexpr unsigned cSequenceShift = 8;
constexpr uint16_t cSequenceLowByte = 0x00FF;
// glibc's rand() goes up to 2^31-1; its low 15 bits scale as a fraction of this.
constexpr unsigned cRandomRange = 0x8000;
// An echo reply that arrives with this much time-to-live, together with what was sent,
// comes from a host that starts its replies afresh.
constexpr unsigned cFreshReplyTimeToLive = 30;

}  // namespace

HostSelector::HostSelector(std::vector<HostSelectorEntry> candidates)
    : HostSelector(std::move(candidates), std::make_unique<SystemICMPSocket>()) {}

HostSelector::HostSelector(std::vector<HostSelectorEntry> candidates, std::unique_ptr<ICMPSocketLayer> socket)
    : socket(std::move(socket)), identifier(UnixPlatform::ICMPProcessIdentifier()) {
  // The parameters hide the members of the same name and the socket parameter has been moved from,
  // hence this->.
  this->socket->SetReceiveTimeout(answerWait);
  this->candidates = std::move(candidates);
  // Brings equal priorities together, which MakePriorityGroup relies on to find a group as one
  // run.
  std::stable_sort(this->candidates.begin(), this->candidates.end(),
                   [](const HostSelectorEntry& a, const HostSelectorEntry& b) { return a.priority < b.priority; });
}

HostSelectorEntry HostSelector::SelectHost() {
  // Select uses up each unreachable host it returns, so the loop moves forward and ends with a
  // reachable host or with NoMoreHosts.
  HostSelectorEntry selected = Select(PickFromDistanceGroup());
  while (selected.minimumDistance == HostSelectorEntry::cUnreachable) selected = Select(PickFromDistanceGroup());
  return selected;
}

HostSelectorEntry HostSelector::SelectHost(const HostSelectorEntry& previous) {
  HostSelectorEntry selected = Select(PickFromDistanceGroup(previous));
  while (selected.minimumDistance == HostSelectorEntry::cUnreachable)
    selected = Select(PickFromDistanceGroup(previous));
  return selected;
}

size_t HostSelector::PickFromDistanceGroup() {
  MakeDistanceGroup();
  return PickWeighted(candidates, untried, distanceGroupEnd, distanceGroupWeight);
}

size_t HostSelector::PickFromDistanceGroup(const HostSelectorEntry& previous) {
  MakeDistanceGroup();
  // Size and weight as stamped by Select serve as the group's fingerprint. If both match, the
  // caller gets its previous host again; otherwise, or if that host is not found, the choice is
  // random.
  if (previous.groupSize == static_cast<int>(distanceGroupEnd - untried) &&
      previous.groupWeight == distanceGroupWeight) {
    // Handing out swaps candidates and the distances reorder them, so the group is not
    // in address order: it is searched whole.
    for (size_t i = untried; i < distanceGroupEnd; ++i)
      if (candidates[i].address == previous.address && candidates[i].port == previous.port) return i;
  }
  return PickWeighted(candidates, untried, distanceGroupEnd, distanceGroupWeight);
}

HostSelectorEntry HostSelector::Select(size_t picked) {
  // The swap moves the pick to the front of the untried part, so advancing untried removes it
  // without shifting the others.
  std::swap(candidates[picked], candidates[untried]);
  HostSelectorEntry& selected = candidates[untried];
  // Stamped before the weight is taken off and untried advances, so the values describe the group
  // with this host still in it.
  selected.groupSize = static_cast<int>(distanceGroupEnd - untried);
  selected.groupWeight = distanceGroupWeight;
  distanceGroupWeight -= selected.weight;
  ++untried;
  return selected;
}

void HostSelector::MakePriorityGroup() {
  // A new group is formed only when the old one is used up; until then its measured distances stay
  // valid.
  if (untried < priorityGroupEnd) return;
  if (untried == candidates.size()) throw NoMoreHosts();
  const int priority = candidates[untried].priority;
  priorityGroupEnd = untried;
  while (priorityGroupEnd < candidates.size() && candidates[priorityGroupEnd].priority == priority) ++priorityGroupEnd;
  std::sort(candidates.begin() + untried, candidates.begin() + priorityGroupEnd,
            [](const HostSelectorEntry& a, const HostSelectorEntry& b) { return a.address < b.address; });
  for (size_t i = untried; i < priorityGroupEnd; ++i) {
    candidates[i].minimumDistance = 0;
    candidates[i].maximumDistance = HostSelectorEntry::cUnknownDistance;
  }
  // Probing starts over for each priority group, which also makes ProbeDistanceOfSequence reject
  // late answers to the previous group's longer probes.
  probeDistance = 0;
}

void HostSelector::MakeDistanceGroup() {
  if (untried < distanceGroupEnd) return;
  MakePriorityGroup();
  // The sort puts the smallest maximum first, so probing stops as soon as one candidate has a
  // known distance. probeDistance is kept between calls, so the next distance group goes on from
  // there. Candidates still unknown after the last distance form a final group together.
  while (probeDistance < cLastProbeDistance &&
         candidates[untried].maximumDistance == HostSelectorEntry::cUnknownDistance) {
    probeDistance = NextProbeDistance(probeDistance);
    InvestigateThisDistance();
    std::stable_sort(
        candidates.begin() + untried, candidates.begin() + priorityGroupEnd,
        [](const HostSelectorEntry& a, const HostSelectorEntry& b) { return a.maximumDistance < b.maximumDistance; });
  }
  const uint8_t distance = candidates[untried].maximumDistance;
  distanceGroupEnd = untried;
  distanceGroupWeight = 0;
  // The sort left equal distances side by side, and Select swaps only within a group, so one run
  // is the whole group.
  while (distanceGroupEnd < priorityGroupEnd && candidates[distanceGroupEnd].maximumDistance == distance)
    distanceGroupWeight += candidates[distanceGroupEnd++].weight;
}

void HostSelector::InvestigateThisDistance() {
  socket->SetOutgoingTimeToLive(probeDistance);
  for (unsigned round = ProbeRoundsForDistance(probeDistance); round > 0; --round) {
    const unsigned sent = SendPingsToThisDistance();
    // Later rounds ping only the hosts that are still undecided; none left means this distance is
    // done.
    if (sent == 0) return;
    const TimeMark deadline = TimeMark::Now() + answerWait;
    if (ReceiveManyAnswers(sent)) {
      for (;;) {
        // A packet that was received need not have been a useful answer, so the undecided hosts
        // are counted again and that many more packets awaited. This goes on until none is left,
        // the deadline passes or a receive comes back empty.
        const unsigned desired = CountDesiredAnswers();
        if (desired == 0) return;
        const TimeMark now = TimeMark::Now();
        if (now >= deadline) break;
        StirRandomSeed(deadline - now);
        if (!ReceiveManyAnswers(desired)) break;
      }
    }
    StirRandomSeed(TimeMark::Now() - deadline);
  }
}

bool HostSelector::IsDesired(const HostSelectorEntry& candidate) const {
  // Undecided means the distance bounds still straddle the probe. At probe 4, a time-exceeded
  // answer raises the minimum to 4 and an echo reply lowers the maximum to 3 or less; either one
  // settles it.
  return candidate.minimumDistance < probeDistance && candidate.maximumDistance >= probeDistance;
}

unsigned HostSelector::SendPingsToThisDistance() {
  unsigned sent = 0;
  // Entries that differ only in port share an address, so one ping serves them all; the record
  // functions update each of them.
  for (size_t i = untried; i < priorityGroupEnd; i = NextDistinctAddress(candidates, untried, i, priorityGroupEnd)) {
    if (!IsDesired(candidates[i])) continue;
    SendPing(candidates[i].address);
    ++sent;
  }
  return sent;
}

unsigned HostSelector::CountDesiredAnswers() const {
  unsigned desired = 0;
  for (size_t i = untried; i < priorityGroupEnd; i = NextDistinctAddress(candidates, untried, i, priorityGroupEnd))
    if (IsDesired(candidates[i])) ++desired;
  return desired;
}

void HostSelector::SendPing(IPAddress address) {
  unsigned char data[IPAddress::cWireLength];
  // The payload is the target's own address, which ProcessEchoReply compares with the sender of
  // the reply.
  address.WriteTo(data);
  ICMPEcho echo;
  echo.identifier = identifier;
  // Distance 5 gives sequence 0x0500, so a late answer still tells which probe it belongs to.
  echo.sequence = static_cast<uint16_t>(probeDistance << cSequenceShift);
  echo.data = ConstData(data, sizeof data);
  unsigned char body[ICMPEcho::cHeaderLength + sizeof data];
  Data(body, sizeof body) << echo;
  unsigned char message[ICMPMessage::cHeaderLength + sizeof body];
  Data(message, sizeof message) << ICMPMessage(ICMPMessage::cEchoRequest, 0, ConstData(body, sizeof body));
  socket->Send(address, ConstData(message, sizeof message));
}

bool HostSelector::ReceiveManyAnswers(unsigned count) {
  for (unsigned received = 0; received < count; ++received)
    if (!ReceiveOneAnswer()) return false;
  return true;
}

bool HostSelector::ReceiveOneAnswer() {
  unsigned char bytes[cAnswerBufferLength];
  Buffer buffer(bytes, sizeof bytes);
  socket->Receive(buffer);
  // Nothing written means no packet came, which ends the batch.
  if (buffer.WrittenLength() == 0) return false;
  ProcessIncomingPacket(buffer.Written());
  return true;
}

void HostSelector::ProcessIncomingPacket(ConstData packet) {
  // Raw input may be anything. Each handler records only as its last step, so a packet that throws
  // while being parsed changes no candidate and is dropped, though it still counts as received.
  try {
    IP4Packet received;
    packet >> IP4PacketIgnoringLength{received};
    if (received.header.protocol != IP4Header::cProtocolICMP) return;
    const ICMPMessage message(received.payload);
    switch (message.type) {
      case ICMPMessage::cEchoReply:
        ProcessEchoReply(message.body, received.header.timeToLive, received.header.source);
        break;
      case ICMPMessage::cDestinationUnreachable:
        ProcessHostUnreachable(message.body);
        break;
      case ICMPMessage::cTimeExceeded:
        ProcessTimeExceeded(message.body, received.header.source);
        break;
      default:
        break;
    }
  } catch (const BadIP4Packet&) {
  } catch (const IP4PacketTooLong&) {
  } catch (const BadICMPMessage&) {
  } catch (const ICMPEchoTooShort&) {
  } catch (const ICMPErrorTooShort&) {
  }
}

uint8_t HostSelector::ProbeDistanceOfSequence(uint16_t sequence) const {
  // Zero stands for "not our probe": the low byte must be clear and the distance must lie between
  // 1 and the current one. At probe distance 4, 0x0400 gives 4 and 0x0500 gives 0.
  if ((sequence & cSequenceLowByte) != 0) return 0;
  const unsigned distance = sequence >> cSequenceShift;
  return distance != 0 && distance <= probeDistance ? static_cast<uint8_t>(distance) : 0;
}

void HostSelector::ProcessEchoReply(ConstData body, uint8_t receivedTtl, IPAddress source) {
  ICMPEcho echo;
  body >> echo;
  if (echo.identifier != identifier || echo.data.Length() != IPAddress::cWireLength) return;
  const uint8_t sent = ProbeDistanceOfSequence(echo.sequence);
  if (sent == 0) return;
  // Anyone can send a reply whose data name a candidate; only the candidate itself
  // tells its distance.
  const IPAddress address = IPAddress::ReadFrom(echo.data.Start());
  if (address != source) return;
  RecordEchoReply(address, EstimateEchoDistance(sent, receivedTtl));
}

uint8_t HostSelector::QuotedProbeDistance(ConstData quotedMessage) const {
  ICMPMessage request;
  // The checksum covers the whole request, of which the quote may hold only the start, so it is
  // left out; type, code, identifier and sequence tell whether the request was ours.
  quotedMessage >> ICMPMessageIgnoringChecksum{request};
  if (request.type != ICMPMessage::cEchoRequest || request.code != 0) return 0;
  ICMPEcho echo;
  request.body >> echo;
  if (echo.identifier != identifier) return 0;
  return ProbeDistanceOfSequence(echo.sequence);
}

void HostSelector::ProcessTimeExceeded(ConstData body, IPAddress gateway) {
  ICMPError error;
  body >> error;
  // Routers may quote only the start of the datagram: its length and checksum are not
  // looked at.
  IP4Packet quoted;
  error.quotedDatagram >> IP4PacketIgnoringLength{quoted};
  if (quoted.header.protocol != IP4Header::cProtocolICMP) return;
  const uint8_t ttl = QuotedProbeDistance(quoted.payload);
  if (ttl == 0) return;
  // The candidate is the destination of the quoted request; the sender of this message is only a
  // router on the way.
  RecordTimeExceeded(quoted.header.destination, ttl, gateway);
}

void HostSelector::ProcessHostUnreachable(ConstData body) {
  ICMPError error;
  body >> error;
  IP4Packet quoted;
  error.quotedDatagram >> quoted;
  // A candidate is barred for good, so only an answer to our own request may do it.
  if (quoted.header.protocol != IP4Header::cProtocolICMP) return;
  if (QuotedProbeDistance(quoted.payload) == 0) return;
  RecordHostUnreachable(quoted.header.destination);
}

// The records search the untried part of the priority group whole: handing out and
// sorting by distance leave it out of address order.

void HostSelector::RecordEchoReply(IPAddress address, uint8_t distance) {
  for (size_t i = untried; i < priorityGroupEnd; ++i) {
    HostSelectorEntry& candidate = candidates[i];
    // The maximum only ever falls, so a late or repeated reply cannot make a host look farther
    // away.
    if (candidate.address != address || distance >= candidate.maximumDistance) continue;
    candidate.maximumDistance = distance;
    // Keeps minimum <= maximum when an estimate falls below a distance that a router had already
    // ruled out.
    if (candidate.minimumDistance > candidate.maximumDistance) candidate.minimumDistance = candidate.maximumDistance;
  }
}

void HostSelector::RecordTimeExceeded(IPAddress address, uint8_t ttl, IPAddress gateway) {
  for (size_t i = untried; i < priorityGroupEnd; ++i) {
    HostSelectorEntry& candidate = candidates[i];
    if (candidate.address != address) continue;
    // Only a ttl strictly between the bounds adds knowledge, so repeated and older answers are
    // ignored.
    if (candidate.minimumDistance < ttl && ttl < candidate.maximumDistance) {
      candidate.minimumDistance = ttl;
      // Slot 0 holds the router at distance 1. Distances that NextProbeDistance skips leave their
      // slots unfilled.
      if (ttl >= 1 && ttl <= HostSelectorEntry::cGatewayCount) candidate.gateways[ttl - 1] = gateway;
    }
  }
}

void HostSelector::RecordHostUnreachable(IPAddress address) {
  for (size_t i = untried; i < priorityGroupEnd; ++i) {
    HostSelectorEntry& candidate = candidates[i];
    // A host that has already answered an echo has a known maximum and is not barred.
    if (candidate.address == address && candidate.maximumDistance == HostSelectorEntry::cUnknownDistance)
      candidate.minimumDistance = HostSelectorEntry::cUnreachable;
  }
}

void EraseAddresses(std::vector<HostSelectorEntry>& candidates, ConstArrayOf<IPAddress> addresses) {
  // Compacts in place and keeps the order of the rest. Each entry with a listed address goes,
  // whatever its port, and the kept != i test avoids moving an entry onto itself.
  size_t kept = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (std::find(addresses.begin(), addresses.end(), candidates[i].address) != addresses.end()) continue;
    if (kept != i) candidates[kept] = std::move(candidates[i]);
    ++kept;
  }
  candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(kept), candidates.end());
}

// Near distances get more tries: three rounds up to 3, two up to 7, then one.
unsigned ProbeRoundsForDistance(uint8_t distance) { return distance <= 3 ? 3 : distance <= 7 ? 2 : 1; }

uint8_t NextProbeDistance(uint8_t distance) {
  // Steps grow by about a tenth: 0 gives 1, 9 gives 10, 10 gives 12 and 20 gives 23. The cap at
  // 255 keeps the result from wrapping in eight bits.
  const unsigned next = distance + distance / 10u + 1;
  return static_cast<uint8_t>(std::min(next, 255u));
}

uint8_t EstimateEchoDistance(uint8_t sent, uint8_t received) {
  // Without a usable drop in time-to-live, the probe's own reach less one is the estimate. Sent 10
  // and received 64 gives 9. The caller has already refused a sent of 0, so the subtraction cannot
  // wrap.
  if (unsigned(sent) + received >= cFreshReplyTimeToLive || received >= sent) return static_cast<uint8_t>(sent - 1);
  const unsigned difference = unsigned(sent) - received;
  // An even drop is taken as shared equally by the way there and back: sent 10 and received 4
  // differ by 6, giving 2. An odd drop, as with received 5, falls back to 9. The difference is at
  // least 1 here, so an even one is at least 2.
  if (difference % 2 == 0) return static_cast<uint8_t>(difference / 2 - 1);
  return static_cast<uint8_t>(sent - 1);
}

void StirRandomSeed(TimeInterval interval) {
  // The interval may be negative, as when a round ends before its deadline; the unsigned casts
  // wrap it into a valid seed.
  std::srand(static_cast<unsigned>(std::rand()) +
             static_cast<unsigned>(static_cast<uint64_t>(interval.Microseconds())));
}

unsigned RandomBelow(unsigned n) {
  // The fraction stays below 1, so the result stays below n: r = 16384 with n = 10 gives 5. An n
  // of 0 gives 0.
  const unsigned r = static_cast<unsigned>(std::rand()) & (cRandomRange - 1);
  return static_cast<unsigned>(r / double(cRandomRange) * n);
}

size_t PickWeighted(const std::vector<HostSelectorEntry>& candidates, size_t first, size_t end, int totalWeight) {
  // With no weight left in the group, each entry is equally likely.
  if (totalWeight <= 0) return first + RandomBelow(static_cast<unsigned>(end - first));
  unsigned r = RandomBelow(static_cast<unsigned>(totalWeight));
  for (size_t i = first; i < end; ++i) {
    // Weights 1 and 3 total 4: r = 0 picks the first, and 1 to 3 pick the second. An entry of
    // weight 0 is passed over while others still have weight.
    if (candidates[i].weight > r) return i;
    r -= candidates[i].weight;
  }
  // Reached only if totalWeight is more than the weights add up to; it keeps the index inside the
  // group.
  return end - 1;
}

size_t NextDistinctAddress(const std::vector<HostSelectorEntry>& candidates, size_t from, size_t at, size_t end) {
  // The range may be out of address order, so each address is compared with those before it back
  // to from, not just with its neighbour. Addresses A, B, A, C starting at 0 visit 0, 1 and 3.
  for (size_t next = at + 1; next < end; ++next) {
    bool met = false;
    for (size_t earlier = from; earlier < next && !met; ++earlier)
      met = candidates[earlier].address == candidates[next].address;
    if (!met) return next;
  }
  return end;
}
