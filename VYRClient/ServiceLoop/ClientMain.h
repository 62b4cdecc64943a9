// ClientMain: the agent's one working thread. It starts the agent up, runs passes of the
// service loop until a stop is requested or a step it cannot do without fails, and ends
// in the shut-down routine, whichever way it leaves. Start-up registers with the action
// site's server. A pass waits out the quiet period, registers when that is due, performs
// a pending client reset, gathers what is pending, gives evaluation a slice when it has
// work, reports and starts the next evaluation cycle when one has completed, gives the
// action slice its share, sleeps (ended early by a stop or a waiting command) and takes
// at most one server command. The upload worker runs beside it (UploadUpkeep.h).
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeZone.h"
#include "Platform/Universe/UploadManager/UploadManager.h"
#include "VYRClient/Process/ControlCommand.h"
#include "VYRClient/ServiceLoop/Startup.h"  // Initialize, Uninitialize

// The argument is ignored. True when the service loop ran and ended as the loop ends;
// false after a failed start-up or an unexpected exception.
bool ClientMain(void*);

// Sleeps through today's quiet period when the options set one and now lies in it.
void WaitOutQuietPeriod();

// What the action slice's sleep takes: (elapsed + 1) * sleep / work milliseconds,
// clamped to maximum, at least 1.
uint32_t ActionSliceSleep(uint64_t elapsedMilliseconds, uint32_t work, uint32_t sleep, uint32_t maximum);

// The hour and minute of a QuietStartTime text ("h:m", each at least one digit; a text
// may go on after a second ":"); false for any other text or an hour or minute out of
// range.
bool ParseQuietStartTime(const char* text, uint32_t& hour, uint32_t& minute);
// The quiet window of the day `now` falls on in the zone: from the start time to
// `seconds` later. False when there is none (a bad start time, or seconds not 1 to
// cMaxQuietSeconds).
constexpr uint32_t cMaxQuietSeconds = 72000;
bool FindQuietWindow(const char* startTime, uint32_t seconds, Instant now, TimeZone zone, Instant& start, Instant& end);

// What the service loop keeps from pass to pass.
struct ServiceLoopState {
  bool resend = false;         // set by ResendReport, for the next registration
  ControlCommand lastCommand;  // the command that started the current evaluation cycle
  // The upload worker, made at start-up. It goes with the loop's state, once its thread
  // has ended, so that no worker outlives the agent's shut-down.
  std::unique_ptr<UploadManager> uploads;
  Stringy uploadParentURL;  // the parent relay URL last handed to it
};

// One pass of the service loop; false when the loop ends (a stop was requested, a
// registration that was due failed or found no action site, or a client reset failed).
// ClientMain runs it after start-up; tests drive it directly.
bool ServicePass(ServiceLoopState& loop);

// Acts on one server command: writes its "... command received" entry to the client
// log, then gathers, restarts evaluation or asks for a registration as its kind says,
// and records in the loop state which command started the evaluation cycle. Types
// outside 1 to 12 do nothing.
void DispatchCommand(const ControlCommand& command, ServiceLoopState& loop);
// "Gather", "GatherAction", ... for the types 1 to 12; null otherwise.
const char* CommandName(uint32_t type);

// Lets UIConnect tell the action manager of advice entries that go and of messages
// whose relevance changed. ClientMain installs them first; tests that drive passes too.
void InstallActionHooks();
