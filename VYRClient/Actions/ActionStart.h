// Starting an action: EvaluateActionState re-evaluates a relevant action message and
// reads its action part's header; StartAction applies the start conditions in their
// fixed order (validity, pending restart or login, activation, script, content type,
// action lock, dialog, distribution, downloads). Every refusal leaves a status code and
// the stopped flag in the start state, which the action manager writes into the
// message's notation. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "DownloadManager/DownloadList.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/MIME/MIMEType.h"
#include "Platform/Universe/Receivers/Range.h"
#include "VYRClient/Actions/ActionMessage.h"

class ActiveAction;
class MessageLocation;
class Site;

// The status codes a start leaves in the notation.
enum ActionStatusCode : uint8_t {
  cActionEnded = 0,
  cActionInvalid = 201,
  cActionLocked = 203,
  cActionScriptEmpty = 204,
  cActionTypeNotRunnable = 205,
  cActionNeedsUser = 206,
  cActionDistributionWait = 208,
  cActionDownloadsPending = 209,
  cActionUIMalformed = 210,
  cActionRestartPending = 211,
  cActionLoginPending = 212,
  cActionDownloadFailed = 213,
  cActionDownloadNotConfigured = 215,
};

// What EvaluateActionState finds and StartAction reads. The caller seeds stopped and
// code from the notation; every other output is written only when its step is reached.
struct ActionStartState {
  Range<unsigned long> script;
  Range<unsigned long> description;
  MIMEType type = MIMEType::cUnknown;
  Site* originSite = nullptr;
  uint32_t originId = 0;
  bool valid = false;
  Stringy actionUI;
  bool requiresDownloads = false;
  DownloadList downloads;
  uint32_t distributionPeriod = 0;  // minutes
  bool stopped = false;
  uint8_t code = 0;
  std::unique_ptr<ActionParameterTable> parameters;
  Stringy subject;
};

// The dialog's settings from an "action-ui-1" value.
struct ActionUIValue {
  enum Result { cParsed, cMalformed, cNeedsUser };
  bool requiresUser = false;
  bool allowPreview = false;
  bool allowCancel = false;
  Stringy extraText;
};
// cNeedsUser as soon as a user field of 1 is read while nobody is logged in.
ActionUIValue::Result ParseActionUIValue(ConstData value, ActionUIValue& out, bool userLoggedIn);

void EvaluateActionState(unsigned long index, MessageLocation& location, ActionStartState& state);
// Null when the action does not start; the parameter table passes to the new action.
std::unique_ptr<ActiveAction> StartAction(unsigned long index, ActionStartState& state);

bool ActionLockInForce(const Site* originSite);
// True when every line of the action script names a command the lock allows; blank
// lines are allowed, an inline script is not.
bool AllowedUnderActionLock(const Stringy& script, MIMEType type);
void BuildDownloadListFromScript(DownloadList& list, const Stringy& script);
// The client-log line "ActionLogMessage: (action <id> ) <text>".
void ActionLogMessage(unsigned long id, const char* text);
// The delay of a distributed start, in seconds: 60 r P / (2^31 - 1), its low 32 bits.
uint32_t DistributionDelaySeconds(uint32_t random, uint32_t periodMinutes);
