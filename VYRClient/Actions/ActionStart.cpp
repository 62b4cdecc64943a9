/*
 * Decides whether a relevant action message may run now, and builds the ActiveAction that runs it.
 * EvaluateActionState comes first: it evaluates relevance, parses the action's header fields and
 * fills an ActionStartState. StartAction then takes that state through its gates in order:
 * validity, pending restart or login, script type, action lock, user interface, distribution delay
 * and downloads. A gate that holds the action back returns null with a code in the state, and a
 * later attempt passes all the gates again. The drawn start time is kept in the message's
 * notation, so it survives between attempts.
 */
#include "VYRClient/Actions/ActionStart.h"

#include <string>

#include "DownloadManager/DownloadManager.h"
#include "DownloadManager/JobThread.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Actions/ActionShellParser.h"
#include "VYRClient/Actions/ActiveAction.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/CurrentMessage.h"
#include "VYRClient/AdviceList/RelevantMessage.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/ServerExchange/DownloadsAvailable.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/ServiceLoop/UIConnect.h"
#include "VYRClient/Settings/OptionsManager.h"

namespace {

constexpr unsigned long cReadChunkBytes = 1024;
constexpr uint32_t cRandomMaximum = 2147483647;  // the random number's top bit is cleared

const MIMEType& ActionScriptType() {
  // Looked up once and kept, since the type is compared for every action.
  static const MIMEType type = MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-sorvel-windows-shell"));
  return type;
}
// These types may run, but AllowedUnderActionLock refuses them because their lines are not in the
// action-script language.
bool IsInlineScriptType(MIMEType type) {
  return type == MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("octet-stream")) ||
         type == MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-sh"));
}

// One or more digits only, the value fitting in 32 bits.
bool ReadDecimal(ConstData text, uint32_t& value) {
  if (text.Length() == 0) return false;
  uint64_t total = 0;
  for (const unsigned char* p = text.Start(); p < text.End(); ++p) {
    if (*p < '0' || *p > '9') return false;
    total = total * 10 + (*p - '0');
    // Checked after each digit, so the 64-bit total cannot overflow however long the text is.
    // "4294967295" is accepted and "4294967296" is not; on failure value keeps what it held.
    if (total > UINT32_MAX) return false;
  }
  value = static_cast<uint32_t>(total);
  return true;
}

// The bytes of the range, up to its first NUL; file failures are the message file's.
Stringy ReadText(MessageFile& file, const Range<unsigned long>& range) {
  std::string text;
  ReadingMessageFile(file, [&] {
    unsigned char chunk[cReadChunkBytes];
    for (FileReadingLoop loop(Data(chunk, sizeof chunk), file.Path(), range); loop.Unfinished(); ++loop) {
      const ConstData piece = loop.Current();
      const unsigned char* p = piece.Start();
      while (p < piece.End() && *p != 0) ++p;
      // Only the bytes before a NUL are added, and finding one ends the reading, so later chunks
      // are not touched.
      text.append(reinterpret_cast<const char*>(piece.Start()), static_cast<size_t>(p - piece.Start()));
      if (p < piece.End()) break;
    }
  });
  return Stringy(text.data(), static_cast<unsigned long>(text.size()));
}

std::string Text(ConstData data) { return std::string(reinterpret_cast<const char*>(data.Start()), data.Length()); }

void SkipBlanks(const unsigned char*& p, const unsigned char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
}

// Refuses: stopped, the code, no action.
std::unique_ptr<ActiveAction> Refuse(ActionStartState& state, uint8_t code) {
  state.stopped = true;
  state.code = code;
  return nullptr;
}

// Waits for the time in the download-pending list and refuses with 209.
std::unique_ptr<ActiveAction> Pending(ActionStartState& state, uint32_t id, TimeInterval wait) {
  ActionManager::The().AddToDownloadPendingList(id, wait);
  return Refuse(state, cActionDownloadsPending);
}

void SetDistributionStart(const MessageLocation& location, Instant when) {
  // Writes to the notation, where the next StartAction reads it back. A default Instant means that
  // no time has been drawn.
  NotationReference notation(location);
  notation.Set()->state.distributionStart = when;
}

}  // namespace

uint32_t DistributionDelaySeconds(uint32_t random, uint32_t periodMinutes) {
  // 60 r P overflows 64 bits once P passes 143,165,576 minutes: the product is taken in
  // 128 bits, and the quotient's low 32 bits are kept as the design gives them.
  const unsigned __int128 product = static_cast<unsigned __int128>(60) * (random & cRandomMaximum) * periodMinutes;
  // The result runs from 0 to 60 times the period, both included. For 10 minutes, a random number
  // of 1073741823 gives 600 * 1073741823 / 2147483647, cut down to 299, and 2147483647 gives the
  // full 600.
  return static_cast<uint32_t>(static_cast<uint64_t>(product / cRandomMaximum));
}

// Reads three 0 or 1 digits and a text, separated by commas with optional blanks. "1, 0,1,Save,
// then wait" gives requiresUser true, allowPreview false, allowCancel true and the text "Save,
// then wait". On failure, fields already read stay set in out.
ActionUIValue::Result ParseActionUIValue(ConstData value, ActionUIValue& out, bool userLoggedIn) {
  const unsigned char* p = value.Start();
  const unsigned char* const end = value.End();
  const auto digit = [&](bool& field) {
    SkipBlanks(p, end);
    if (p == end || (*p != '0' && *p != '1')) return false;
    field = *p++ == '1';
    return true;
  };
  const auto comma = [&]() {
    SkipBlanks(p, end);
    if (p == end || *p != ',') return false;
    ++p;
    SkipBlanks(p, end);
    return true;
  };
  if (!digit(out.requiresUser)) return ActionUIValue::cMalformed;
  // Tested before the rest is read, so with nobody logged in a leading 1 gives cNeedsUser even
  // when what follows is malformed.
  if (out.requiresUser && !userLoggedIn) return ActionUIValue::cNeedsUser;
  // The third comma is required even without a text: "0,1,1" is malformed, while "0,1,1," is
  // parsed with an empty text.
  if (!comma() || !digit(out.allowPreview) || !comma() || !digit(out.allowCancel) || !comma())
    return ActionUIValue::cMalformed;
  out.extraText = Stringy(ConstData(p, end));
  return ActionUIValue::cParsed;
}

void ActionLogMessage(unsigned long id, const char* text) {
  Log::MakeEntry(("ActionLogMessage: (action " + std::to_string(id) + " ) " + text).c_str());
}

bool ActionLockInForce(const Site* site) {
  // Action sites are exempt from the lock, as are sites that the options list as omitted.
  if (site == nullptr || site->IsAnyActionSite()) return false;
  OptionsManager& options = OptionsManager::The();
  if (options.GetActionLockOmitSite(Text(site->gatherURL.TextWithFragment()).c_str())) return false;
  Instant expiry;
  if (!options.GetActionLockExpireDate(expiry)) return false;
  // A default expiry stands for a lock without an end. Otherwise the lock is judged by the
  // server's apparent date and is over at the very moment of expiry.
  if (expiry == Instant()) return true;
  return RegistrationManager::The().GetApparentServerDate() < expiry;
}

// One line that is unknown or not allowed refuses the whole script, because the lock is checked
// once before the start and not for each command as it runs.
bool AllowedUnderActionLock(const Stringy& script, MIMEType type) {
  if (type != ActionScriptType()) return false;
  // GetCommand takes lines off the text it is given, so it works on a copy.
  Stringy rest(script);
  ActionShellParser parser;
  while (rest.GetLength() != 0) {
    if (!parser.GetCommand(rest)) {
      if (parser.Argument().GetLength() == 0) continue;  // only blanks were left
      return false;
    }
    bool allowed = false;
    for (const ActionCommandRow& row : commandTable)
      if (row.code == parser.Code()) {
        allowed = row.allowedUnderActionLock != 0;
        break;
      }
    if (!allowed) return false;
  }
  return true;
}

void BuildDownloadListFromScript(DownloadList& list, const Stringy& script) {
  MirrorDownloadActionParser parser;
  Stringy urls, sha1s, sizes;
  if (!parser.BuildMirrorDownloadList(script, urls, sha1s, sizes)) return;
  // Splits at LF and drops CR. Empty lines are kept, so that line i of the three texts still
  // belongs to the same download.
  const auto lines = [](const Stringy& text) {
    std::vector<std::string> out;
    std::string line;
    for (const char c : std::string(text.GetText(), text.GetLength())) {
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    if (!line.empty()) out.push_back(line);
    return out;
  };
  const std::vector<std::string> u = lines(urls), h = lines(sha1s), s = lines(sizes);
  unsigned long count = 0;
  for (const char c : std::string(urls.GetText(), urls.GetLength()))
    if (c == '\n') ++count;
  // Only URLs ended by an LF are counted. The word "null" that the parser writes for an absent
  // SHA-1 or size is passed on as it is, and a line missing altogether becomes an empty text.
  for (unsigned long i = 0; i < count && i < u.size(); ++i) {
    const std::string hash = i < h.size() ? h[i] : "", size = i < s.size() ? s[i] : "";
    // The size goes before the hash here, unlike the order in which the parser returns them.
    list.Add(ConstData(u[i].data(), u[i].size()), ConstData(size.data(), size.size()),
             ConstData(hash.data(), hash.size()));
  }
}

void EvaluateActionState(unsigned long index, MessageLocation& location, ActionStartState& state) {
  MessageFile& file = *location.file;
  GuardResult result;
  MIMEType type;
  try {
    RelevantMessage relevance(index, location);
    result = relevance.result;
    type = relevance.contentType;
  } catch (const MessageFileError&) {
    // The file is marked as problematic before the error goes on to the caller.
    AdviceList::TheAdviceList().Problematic(file, true);
    throw;
  }
  // An action must be multipart/related. Other messages are flagged and left before their
  // relevance is updated here.
  if (type != MIMEType::Lookup(MIMEMajorType::cMultipart, ConstData("related"))) {
    location.notAnAction = true;
    return;
  }
  AdviceList::TheAdviceList().UpdateRelevance(location, result);
  // Reads the flag that UpdateRelevance has just been given the result for, so the order of these
  // two lines matters.
  if (!location.flags.Relevant()) return;
  Range<unsigned long> part;
  if (!LocateActionParts(location, part, state.description, state.subject)) return;

  state.parameters = std::make_unique<ActionParameterTable>();
  // The receiver puts parameters and downloads straight into the state; its other fields are
  // copied out below, before it goes out of scope.
  ActionFieldReceiver fields(*state.parameters, state.downloads);
  {
    CurrentMessage current(file.site->map, index);
    ReadingMessageFile(file, [&] {
      OpenMessageFile open(file);
      MessageMaker maker(fields);
      LineMaker lines(maker);
      unsigned char chunk[cReadChunkBytes];
      lines.Start(0);
      // ReceiveEnd is sent only when the range was read to its end. If the receiver has had
      // enough, the message has not ended and must not be reported as ended.
      bool ended = true;
      for (FileReadingLoop loop(Data(chunk, sizeof chunk), file.Path(), part); loop.Unfinished(); ++loop) {
        lines.Receive(loop.Current());
        if (!fields.MoreWanted()) {
          ended = false;
          break;
        }
      }
      if (ended) lines.ReceiveEnd();
    });
  }
  // A false activation clause stops the action, and the clause count becomes its code. StartAction
  // passes that code on unless a pending restart or login replaces it.
  state.stopped = fields.ActivationFalse();
  state.code = fields.ClauseCount();
  // The body offset counts from the start of the part. A part from 1000 to 5000 with an offset of
  // 200 gives a script from 1200 to 5000.
  state.script = Range<unsigned long>(part.start + fields.BodyOffset(), part.end);
  // The site may not be found; StartAction checks for null before using it.
  state.originSite = Site::FindSite(URL(fields.SiteContext()));
  state.actionUI = Stringy(fields.ActionUI());
  state.requiresDownloads = fields.RequiresDownloads() == ConstData("1");
  uint32_t originId = 0;
  // Without a usable origin id the code set above is replaced and valid is not set, so StartAction
  // refuses the action as invalid.
  if (!ReadDecimal(fields.SorvelContext(), originId)) {
    state.stopped = true;
    state.code = cActionInvalid;
    return;
  }
  state.originId = originId;
  state.valid = true;
  uint32_t period = 0;
  // A missing or unreadable period leaves the field alone, and a period of 0 means no distribution
  // delay.
  if (ReadDecimal(fields.DistributionPeriod(), period)) state.distributionPeriod = period;
  state.type = fields.ContentType();
}

std::unique_ptr<ActiveAction> StartAction(unsigned long index, ActionStartState& state) {
  AdviceList& list = AdviceList::TheAdviceList();
  if (index >= list.Count() || !list[index].flags.Relevant()) return nullptr;
  MessageLocation& location = list[index];
  EvaluationState run;
  uint32_t id;
  {
    // The id and state are copied in a scope of their own, so this reference is gone before
    // SetDistributionStart opens another on the same message.
    NotationReference notation(location);
    id = notation->id;
    run = notation->state;
  }
  ActionManager& manager = ActionManager::The();
  if (state.originSite == nullptr || !state.valid) {
    manager.RemoveFromDownloadPendingList(id);
    return Refuse(state, cActionInvalid);
  }
  // A pending restart takes precedence over a pending login, and either replaces the code left by
  // the evaluation.
  if ((run.actionFlags & EvaluationState::cRestartPending) != 0) {
    state.stopped = true;
    state.code = cActionRestartPending;
  } else if ((run.actionFlags & EvaluationState::cLoginPending) != 0) {
    state.stopped = true;
    state.code = cActionLoginPending;
  }
  // Reached also when the activation clause was false. The action leaves the download-pending
  // list, since it is not waiting for files.
  if (state.stopped) {
    manager.RemoveFromDownloadPendingList(id);
    return nullptr;
  }
  if (state.script.Length() == 0) return Refuse(state, cActionScriptEmpty);

  Stringy description, script;
  {
    OpenMessageFile open(*location.file);
    // The description is read only when there is a user interface value.
    if (state.description.Length() != 0 && state.actionUI.GetLength() != 0)
      description = ReadText(*location.file, state.description);
    script = ReadText(*location.file, state.script);
  }
  if (state.type != ActionScriptType() && !IsInlineScriptType(state.type)) return Refuse(state, cActionTypeNotRunnable);
  if (ActionLockInForce(state.originSite) && !AllowedUnderActionLock(script, state.type))
    return Refuse(state, cActionLocked);

  ActionUIValue ui;
  bool showDialog = false;
  if (state.actionUI.GetLength() != 0) {
    const bool userLoggedIn = ActiveAction::ExistsCurrentUser();
    switch (ParseActionUIValue(state.actionUI, ui, userLoggedIn)) {
      case ActionUIValue::cMalformed:
        return Refuse(state, cActionUIMalformed);
      case ActionUIValue::cNeedsUser:
        manager.RemoveFromDownloadPendingList(id);
        return Refuse(state, cActionNeedsUser);
      case ActionUIValue::cParsed:
        break;
    }
    // An action that does not require a user still runs when nobody is logged in, but without the
    // dialog.
    showDialog = userLoggedIn;
  }

  DownloadConfiguration configuration;
  OptionsManager& options = OptionsManager::The();
  // The mirror path needs both an action that asks for downloads and a configured mirror address.
  const bool mirror = state.requiresDownloads && options.MirrorDownloadUrl().GetLength() != 0;
  if (state.distributionPeriod != 0) {
    const Instant now = RegistrationManager::The().GetApparentServerDate();
    Instant start = run.distributionStart;
    // Draws the random delay once and stores the resulting time, so later attempts wait for that
    // same time instead of drawing again. A delay of 0 lets the action go on in this same pass.
    const auto draw = [&]() {
      const uint32_t delay =
          DistributionDelaySeconds(UIConnect::GetRandomNumber(*state.originSite), state.distributionPeriod);
      start = now + TimeInterval::Second() * static_cast<int64_t>(delay);
      SetDistributionStart(location, start);
      return delay;
    };
    if (!mirror) {
      if (start == Instant()) draw();
      if (now < start) return Refuse(state, cActionDistributionWait);
    } else {
      // With a mirror, the delay starts only once the files are reported available, so waiting for
      // the mirror does not use up the spread.
      if (start == Instant()) {
        if (!manager.DownloadsAvailable(id, configuration)) return Refuse(state, cActionDistributionWait);
        const uint32_t delay = draw();
        ActionLogMessage(id,
                         ("Action temporal distribution - delay for " + std::to_string(delay) + " seconds.").c_str());
      }
      if (now < start) return Refuse(state, cActionDistributionWait);
      // Availability is asked again after the delay, this time through the free function. If the
      // files are no longer there, the stored time is cleared, and a new delay is drawn when they
      // return.
      if (!DownloadsAvailable(id, configuration)) {
        SetDistributionStart(location, Instant());
        return Refuse(state, cActionDistributionWait);
      }
      ActionLogMessage(id, "Distributed - DownloadsAvailable");
    }
  } else if (mirror) {
    if (!manager.DownloadsAvailable(id, configuration)) return Refuse(state, cActionDownloadsPending);
    ActionLogMessage(id, "Non-Distributed - DownloadsAvailable");
  }

  if (state.requiresDownloads) {
    // The limits are set from the options on each pass, before the manager is asked for anything,
    // so changed settings take effect at the next attempt.
    DownloadManager::SetThinPipeThreshHold(options.GetDownloadChannelThreshold());
    JobThread::SetMaxRetries(options.GetDownloadRetryLimit());
    JobThread::SetRetryIntervalMinutes(options.GetDownloadRetryMinutes());
    JobThread::SetDownloadLimitBytesPerSecond(options.GetDownloadLimitBytesPerSecond());
    JobThread::SetDownloadInactivityTimeout(options.GetDownloadInactivityTimeout());
    DownloadManager& downloads = DownloadManager::The();
    const Stringy& group = state.originSite->name;
    unsigned long retryWait = 0;
    // A failed download returns an ActiveAction that carries the failure code, whereas an action
    // that must wait returns null.
    const auto failed = [&](uint8_t code) { return std::make_unique<ActiveAction>(id, index, code, state.originSite); };
    switch (downloads.DownloadStatus(id, group, retryWait)) {
      case DownloadManager::Busy:
        ActionLogMessage(id, "Busy -  add to pending list for 1 second");
        return Pending(state, id, TimeInterval::Second());
      case DownloadManager::ConfigurationError:
        ActionLogMessage(id, "ConfigurationError - failing action");
        return failed(cActionDownloadNotConfigured);
      case DownloadManager::JobReady:
        // The list from the message's own fields is preferred, and the script is scanned only when
        // that list is empty. MoveFiles needs the list to place the files in the site's download
        // folder.
        if (state.downloads.GetCount() == 0) BuildDownloadListFromScript(state.downloads, script);
        if (!downloads.MoveFiles(id, group, state.originSite->downloadFolder, state.downloads)) {
          ActionLogMessage(id, "JobReady - move failed");
          // The job is cancelled so that the next status request does not meet the same unusable
          // one.
          downloads.Cancel(id, group);
          return failed(cActionDownloadFailed);
        }
        ActionLogMessage(id, "JobReady - ok to start");
        break;
      case DownloadManager::JobFailed:
        ActionLogMessage(id, "JobFailed - cancel and fail action");
        downloads.Cancel(id, group);
        return failed(cActionDownloadFailed);
      case DownloadManager::JobInProgress:
        ActionLogMessage(id, "JobInProgress - add to pending list");
        return Pending(state, id, TimeInterval::Second() * 3600);
      case DownloadManager::NoJob:
        if (state.downloads.GetCount() == 0) BuildDownloadListFromScript(state.downloads, script);
        // An action that asks for downloads but names none has nothing to wait for, so it starts.
        if (state.downloads.GetCount() == 0) {
          ActionLogMessage(id, "Empty download list, starting anyway");
          break;
        }
        if (downloads.ProcessJobRequest(id, group, state.downloads, configuration) == DownloadManager::JobInProgress) {
          ActionLogMessage(id, "Submitting download request");
          for (unsigned long i = 0; i < state.downloads.GetCount(); ++i)
            ActionLogMessage(
                id, ("Download url: '" + std::string(state.downloads.GetDownloadFileInfo(i).GetUrl().GetText()) + "'")
                        .c_str());
          return Refuse(state, cActionDownloadsPending);
        }
        ActionLogMessage(id, "Busy after ProcessJobRequest -  add to pending list 1 second");
        return Pending(state, id, TimeInterval::Second());
      case DownloadManager::JobWaitingForRetry:
        ActionLogMessage(id, "JobWaitingForRetry - add to pending list eta + 10");
        // The wait is given in minutes: 5 becomes 5 * 60 + 10 = 310 seconds. It is widened to 64
        // bits before the multiplication.
        return Pending(state, id, TimeInterval::Second() * (static_cast<int64_t>(retryWait) * 60 + 10));
      default:
        return Refuse(state, cActionDownloadsPending);
    }
  }

  ActionLogMessage(id, "starting action");
  // The parameter table moves into the action, so the state cannot start a second one with its
  // parameters. Without a user interface value, the preview, cancel and text settings keep their
  // defaults.
  return std::make_unique<ActiveAction>(id, index, ConstData(script), state.type, state.originSite, state.originId,
                                        showDialog, ConstData(description), ui.allowPreview, ui.allowCancel,
                                        ui.extraText, std::move(state.parameters), configuration, state.subject);
}
