// HostSelector: chooses the relay to talk to from a list of candidates. It groups them
// by priority, measures the hop distance of the best priority group with ICMP echo
// requests of rising time-to-live, and picks at random, weighted by the candidates'
// weights, among the nearest that are not reported unreachable. Each SelectHost hands
// out one more candidate; NoMoreHosts follows the last. It owns its candidates and one
// raw ICMP socket.
//
// Answers come from outside and are believed only as far as they prove themselves: an
// echo reply counts only when it comes from the address it was sent to, and a time
// exceeded or destination unreachable only when it quotes one of this selector's echo
// requests. Every other packet is ignored, so another program's traffic can neither bar
// a candidate nor move it forward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ConstData.h"
#include "Platform/Universe/Basics/ConstArrayOf.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/HostSelector/HostSelectorEntry.h"
#include "Platform/Universe/HostSelector/ICMPSocketLayer.h"
#include "Platform/Universe/IP/IPAddress.h"
#include "Platform/Universe/Time/TimeInterval.h"

// Every candidate has been handed out (or there was none).
VYR_EXCEPTION_CLASS(NoMoreHosts);

class HostSelector {
public:
  static constexpr TimeInterval cAnswerWait = TimeInterval::Millisecond() * 30;
  static constexpr size_t cAnswerBufferLength = 1000;  // bytes: the largest answer read
  static constexpr uint8_t cLastProbeDistance = 255;

  // Opens the raw ICMP socket (SocketError when it cannot), sets its receive time-out to
  // the answer wait and sorts the candidates by priority.
  explicit HostSelector(std::vector<HostSelectorEntry> candidates);
  // The same over the given socket.
  HostSelector(std::vector<HostSelectorEntry> candidates, std::unique_ptr<ICMPSocketLayer> socket);

  // The next candidate: from the nearest distance group of the best priority left, at
  // random by weight; candidates reported unreachable are passed over. NoMoreHosts when
  // none is left. Socket errors pass to the caller.
  HostSelectorEntry SelectHost();
  // The same, but the previous host again while its group looks as it did when it was
  // handed out (the same size and weight).
  HostSelectorEntry SelectHost(const HostSelectorEntry& previous);

private:
  void MakePriorityGroup();
  void MakeDistanceGroup();
  void InvestigateThisDistance();
  unsigned SendPingsToThisDistance();
  void SendPing(IPAddress address);
  unsigned CountDesiredAnswers() const;
  bool IsDesired(const HostSelectorEntry& candidate) const;
  bool ReceiveManyAnswers(unsigned count);
  bool ReceiveOneAnswer();
  void ProcessIncomingPacket(ConstData packet);
  void ProcessEchoReply(ConstData body, uint8_t receivedTtl, IPAddress source);
  void ProcessTimeExceeded(ConstData body, IPAddress gateway);
  void ProcessHostUnreachable(ConstData body);
  // The probe distance of one of our echo requests quoted in an error; 0 for any other.
  uint8_t QuotedProbeDistance(ConstData quotedMessage) const;
  // The probe distance a sequence number of ours carries; 0 for any other.
  uint8_t ProbeDistanceOfSequence(uint16_t sequence) const;
  void RecordEchoReply(IPAddress address, uint8_t distance);
  void RecordTimeExceeded(IPAddress address, uint8_t ttl, IPAddress gateway);
  void RecordHostUnreachable(IPAddress address);
  size_t PickFromDistanceGroup();
  size_t PickFromDistanceGroup(const HostSelectorEntry& previous);
  HostSelectorEntry Select(size_t picked);

  std::unique_ptr<ICMPSocketLayer> socket;
  uint16_t identifier;
  TimeInterval answerWait = cAnswerWait;
  std::vector<HostSelectorEntry> candidates;
  // Invariant: untried <= distanceGroupEnd <= priorityGroupEnd <= candidates.size().
  size_t untried = 0;
  size_t priorityGroupEnd = 0;
  size_t distanceGroupEnd = 0;
  int distanceGroupWeight = 0;  // of the untried part of the distance group
  uint8_t probeDistance = 0;    // the time-to-live probed last; 0 for a new priority group
};

// Removes every candidate whose address is in the list; the others keep their order.
void EraseAddresses(std::vector<HostSelectorEntry>& candidates, ConstArrayOf<IPAddress> addresses);

// The inner steps that need no selector.

// How many passes a probe distance gets: 3 up to 3, 2 from 4 to 7, then 1.
unsigned ProbeRoundsForDistance(uint8_t distance);
// d + d/10 + 1, at most 255: 1, 2, ... 10, 12, 14, ... 249, 255.
uint8_t NextProbeDistance(uint8_t distance);
// The hop distance an echo reply tells from the time-to-live sent and the one it
// arrived with: from a host that answers with the request's remaining time-to-live the
// way back halves the difference; otherwise the distance is the time-to-live sent less 1.
uint8_t EstimateEchoDistance(uint8_t sent, uint8_t received);
// Reseeds the standard generator with its next value plus the interval's microseconds.
void StirRandomSeed(TimeInterval interval);
// A value from 0 to n - 1 from the standard generator, its low 15 bits taken as a
// fraction of 32768.
unsigned RandomBelow(unsigned n);
// The candidate in [first, end), not empty, drawn by weight from totalWeight; uniformly
// when totalWeight is 0.
size_t PickWeighted(const std::vector<HostSelectorEntry>& candidates, size_t first, size_t end, int totalWeight);
// The first position after `at`, up to `end`, whose address does not occur in
// [from, that position): the next address not met yet, whatever the order.
size_t NextDistinctAddress(const std::vector<HostSelectorEntry>& candidates, size_t from, size_t at, size_t end);
