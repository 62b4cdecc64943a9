// ControlManager: the agent's control state. It holds the stop request, whether the UDP
// listener is on, the gather and client-reset requests, the registration state with its
// retry timing and the local address list, and hands the service loop its one pending
// server command. Its sleep ends early on a stop request or an arriving command, and
// ThrowIfMessage interrupts a running evaluation the same way. One object per process
// (The()); the registration state belongs to the class as a whole. Everything runs on the
// service-loop thread except SetStopRequest, which a signal handler or another thread may
// call: the stop request, ThreadKiller::m_kill and the descriptor that wakes a sleep are
// lock-free atomics that exist before any handler is installed, so the handler never
// builds the object.
#pragma once

#include <cstdint>

#include "Platform/Universe/Time/Instant.h"
#include "VYRClient/Process/ControlCommand.h"

class RetryTimer;

class ControlManager {
public:
  // Without a wake descriptor for the stop request (none could be opened), a sleep waits
  // in steps of at most this many milliseconds, each preceded by the checks.
  static constexpr int cSleepStepMilliseconds = 200;
  // The local addresses are looked at again only this long after the last look.
  static constexpr int64_t cAddressRefreshSeconds = 20;
  // The retry timer's settings are read again only this long after the last read.
  static constexpr int64_t cRetrySettingsCheckSeconds = 60;

  static ControlManager& The();
  // Writes "ControlManager destructor" to the debug trace.
  ~ControlManager();
  ControlManager(const ControlManager&) = delete;
  ControlManager& operator=(const ControlManager&) = delete;

  // Puts every request, latch, timer and address back as at start-up, the stop request
  // and ThreadKiller::m_kill included. For tests only.
  static void ResetForTests();
  // For tests: while set, Sleep hands each request to the hook instead of sleeping.
  // ResetForTests clears it.
  using SleepHook = void (*)(int milliseconds, bool interruptible);
  static void SetSleepHookForTests(SleepHook hook);

  // Sets the stop request and ThreadKiller::m_kill, and wakes a sleep under way; nothing
  // clears them. Safe in a signal handler.
  static void SetStopRequest();
  bool GetStopRequest() const;
  // True while no stop has been requested.
  bool ServiceMessageLoop() const { return !GetStopRequest(); }

  // Switches the listener on (on the ListenPort option) or off from ListenEnable.
  void ListenForCommands();
  bool IsListening() const { return listening; }
  // Waits the milliseconds in one wait on the stop request and, when interruptible and
  // listening, on the command socket; ends at once on a stop request or, when
  // interruptible and listening, on a waiting command. The socket is read only when it
  // holds a datagram; one that is no command is dropped and the wait goes on for the
  // time left.
  void Sleep(int milliseconds, bool interruptible);
  // Throws ControlAction when a stop or (while listening) a command is waiting.
  void ThrowIfMessage();
  // The listener accepted a datagram: a running evaluation's too-soon timer starts over.
  void NewMessageArrived();
  // Takes the listener's pending command, all zero when none; a command of a known
  // type arriving while unregistered also makes the agent register.
  ControlCommand GetPendingCommand();

  void SetGatherAllPending(bool pending) { gatherAllPending = pending; }
  bool GetGatherAllPending() const { return gatherAllPending; }
  void SetGatherSelectedPending(bool pending) { gatherSelectedPending = pending; }
  bool GetGatherSelectedPending() const { return gatherSelectedPending; }
  // Setting it writes the debug line "Client resetting.".
  void SetClientResetPending(bool pending);
  bool GetClientResetPending() const;
  // Saves every changed site ("SaveChangedSites: saving site" each); without an active
  // action the recorded active action id becomes 0.
  void SaveChangedSites();

  // The need-to-register latch: set by ForceRegister, by a known command while
  // unregistered, by a backward clock, by changed local addresses and by the retry
  // timer; cleared only by Registered and RunUnregistered.
  void ForceRegister();
  bool NeedToRegister();
  void Registered();
  void RunUnregistered();
  bool IsUnregistered() const;

  // Whether this computer's IPv4 addresses changed since the last look, which is taken
  // at most every cAddressRefreshSeconds.
  bool IPChanged(const Instant& now);
  void InitIPAddressList();
  // The addresses of the last look (first octet most significant); the array stays
  // valid until the next look that finds a change.
  void GetIPAddressList(uint32_t& count, const uint32_t** addresses) const;

private:
  ControlManager() = default;
  static RetryTimer& FetchRetryTimer(const Instant& now);

  bool listening = false;
  bool gatherAllPending = false;
  bool gatherSelectedPending = false;
};
