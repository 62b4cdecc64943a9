// Registration with the server: RegistrationManager performs one exchange (RegisterOnce),
// keeps the server's version and the apparent server date, and persists the clock shift
// (local clock minus server clock) so the next start can estimate the server's date
// before it hears from it. RegisterAgent is the retry loop the service loop runs when a
// registration is due. TESKClientHeaderHandler collects the registration headers of the
// server's answer. One RegistrationManager per process, built on first use; main thread
// only (the transfer runs on its own thread while this one waits).
#pragma once

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/HTTP/HeaderHandler.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeMark.h"

class FileLocation;
class URL;

// Captures the value of three watched header fields and of "date:". Names are given in
// lower case with their colon; an empty name watches nothing.
class TESKClientHeaderHandler : public HeaderHandler {
public:
  static constexpr unsigned cWatchedCount = 3;

  TESKClientHeaderHandler(const Stringy& agentName, const char* first, const char* second, const char* third);

  // The base's processing, then each watched field's first value (a field starting the
  // text or a line); a field not found leaves its value as it was.
  void ProcessResponseHeader(const char* header) override;

  Stringy values[cWatchedCount];
  Stringy names[cWatchedCount];
  Stringy date;
};

class RegistrationManager {
public:
  static constexpr const char* cAgentName = "Vantir VYRClient";
  static constexpr const char* cClientVersion = "4.1.4.7";
  static constexpr const char* cComputerIdHeader = "x-vantir-teskclient-computerid:";
  static constexpr const char* cVersionHeader = "x-vantir-clientregister-version:";
  static constexpr const char* cStatusHeader = "x-vantir-clientregister-status:";
  // Server versions below this get reports in the old form.
  static constexpr const char* cTranslateBelowVersion = "2.0.7.0";
  // Server versions above this take uploads.
  static constexpr const char* cUploadAboveVersion = "4.1.3.3";

  static RegistrationManager& The();
  // Stores the clock shift of the apparent server date.
  ~RegistrationManager();
  RegistrationManager(const RegistrationManager&) = delete;
  RegistrationManager& operator=(const RegistrationManager&) = delete;

  // Ends the object when there is one: its destruction stores the clock shift. Shut-down
  // calls it before it lets the single-instance lock go.
  static void Destroy();
  // Drops the object without storing anything; the next The() builds it afresh from the
  // settings of that moment. For tests only.
  static void ResetForTests();

  bool Register(const Stringy& url) { return RegisterOnce(url); }
  // One exchange with the registration program at the URL.
  bool RegisterOnce(const Stringy& url);
  // When a registration has ever succeeded here, the agent runs on unregistered (true).
  bool UseOldId();
  Instant GetApparentServerDate() const;
  // The next successful registration sets the system clock to the server's date; also
  // makes the agent register. True.
  bool SyncToServerTime();
  // The server version is below cTranslateBelowVersion (none known counts as 0).
  bool NeedToTranslate() const;
  // cUploadAboveVersion is below the server version.
  bool IsUploadCompatible() const;
  const Stringy& ServerVersion() const { return serverVersion; }

private:
  RegistrationManager();

  Instant replyServerDate;  // zero until a registration answer carried a date
  Instant baseServerDate;   // the estimate made at construction
  TimeMark dateMark;        // when the current estimate was taken
  Stringy serverVersion;
  bool reRegistrationRequest = false;
  bool timeSyncRequest = false;
  bool saveOnDestruction = true;
};

// Stores (local now - serverDate) in whole seconds, cut toward zero, as
// "LastKnownClockShift".
void SaveLastKnownClockShift(const Instant& serverDate);

// The retry loop: registers, retrying every two minutes, until it succeeds (true), a
// stop is requested (false), or it fails with a registration behind it (true: the agent
// runs on with its old id). The action site's URL and folder are for the choice of
// server; `resend` changes nothing.
bool RegisterAgent(const URL& actionSiteUrl, const FileLocation& actionSiteFolder, bool resend);
