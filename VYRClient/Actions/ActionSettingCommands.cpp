// The commands that write client settings, site settings, administrators, the
// administrative rights and the action lock into the settings store. Every line is
// checked whole before anything is written, so a failing command changes nothing.
#include <cstring>
#include <memory>
#include <strings.h>

#include "Platform/Universe/Basics/PercentCoding.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TextToTime.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Actions/ActionShellCommand.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/Settings/SettingsManager.h"
#include "VYRClient/Subscriptions/ActionSite.h"

namespace {

// The settings location without its first component (the key paths writers name).
bool SettingsRoot(Stringy& root) {
  const char* location = StoragePath::cRESERVED_SETTINGS_LOCATION;
  // Cuts at the first backslash only, so "A\B\" gives "B\". Callers append "Client\" and the like
  // directly to the result.
  const char* separator = std::strchr(location, '\\');
  if (separator == nullptr) return false;
  root = separator + 1;
  return true;
}

// A name written with or without percent escapes names one key.
Stringy KeyName(const Stringy& decoded) { return PercentEncode(ConstData(decoded)); }

// The parsed time is thrown away; what matters is whether TextToTime throws. A null text, meaning
// a missing word, counts as no date.
bool IsDateText(const char* text) {
  if (text == nullptr) return false;
  try {
    const Instant parsed(TextToTime(ConstData(text)));
    (void)parsed;
    return true;
  } catch (...) {
    return false;
  }
}

// Accepts null, so the next word can be tested directly even when the line has run out of words.
// Case counts.
bool Is(const char* word, const char* keyword) { return word != nullptr && std::strcmp(word, keyword) == 0; }

// The extra byte carries the terminating zero. The copy is writable because splitting the line
// into words changes it, while the caller's text stays whole for the log.
std::unique_ptr<char[]> Copy(const Stringy& text) {
  std::unique_ptr<char[]> copy(new char[text.GetLength() + 1]);
  std::memcpy(copy.get(), text.GetText(), text.GetLength() + 1);
  return copy;
}

bool LockControllerIsConsole() { return OptionsManager::The().GetActionLockController() == OptionsManager::console; }

// The first site of the list whose decoded locator ends with the suffix, case aside.
Site* SiteEndingWith(const char* suffix) {
  const size_t length = std::strlen(suffix);
  for (SiteLoop loop; loop.Unfinished(); ++loop) {
    const Stringy& locator = loop.Current()->SiteLocatorDecoded();
    // A suffix longer than the locator would put the comparison before its first character.
    // Otherwise a suffix of 4 against a locator of 10 compares from offset 6.
    if (length > locator.GetLength()) continue;
    if (strcasecmp(locator.GetText() + locator.GetLength() - length, suffix) == 0) return loop.Current();
  }
  return nullptr;
}

// Where a setting belongs. A missing "site" after "current" is kept apart because it gets its own
// message; cInvalid covers an unknown word, no origin site, and a suffix that no site matches.
enum class Scope { cClient, cSite, cMissingSiteKeyword, cInvalid };

}  // namespace

// Refuses a missing or unreadable date before touching the store, and turns an exception from it
// into false. It logs nothing itself, so callers report the failure.
bool ActionShellCommand::WriteActionLockSetting(const Stringy& value, const char* effectiveDate) {
  if (!IsDateText(effectiveDate)) return false;
  Stringy key;
  if (!SettingsRoot(key)) return false;
  key += "Client\\";
  key += cActionLockSettingName;
  try {
    return SettingsManager::The().SetSetting(key.GetText(), value.GetText(), effectiveDate);
  } catch (...) {
    return false;
  }
}

// Prepares what the setting commands share: the key root, the substituted text kept whole for log
// lines, and a copy of it for the parser to cut up. The caller must keep that copy while it uses
// the words.
bool ActionShellCommand::SettingArguments(Stringy& root, Stringy& substituted, std::unique_ptr<char[]>& words) {
  if (!SettingsRoot(root) || !Substitute(substituted)) return false;
  words = Copy(substituted);
  return true;
}

// Checks only that "on" and a following word are present, and logs whichever is missing. Whether
// the word is a readable date is left to the caller or the store.
const char* ActionShellCommand::EffectiveDate(const char* onWord, const Stringy& substituted) {
  if (!Is(onWord, "on")) {
    LogEchoFailure("Missing 'on' keyword", substituted);
    return nullptr;
  }
  const char* date = argParser.GetNextArg(false);
  if (date == nullptr) LogEchoFailure("Missing effective date", substituted);
  return date;
}

// Reads "name=value on date for" and then "client", "current site" or "site" with a suffix; a
// deletion takes the name without a value. All words are read and the site is found before the key
// is built, so a bad line never reaches the store.
bool ActionShellCommand::SettingCommand(bool remove) {
  Stringy root, substituted;
  std::unique_ptr<char[]> words;
  if (!SettingArguments(root, substituted, words)) return false;
  char* first = argParser.GetFirstArg(words.get(), false);
  const char* value = nullptr;
  if (remove) {
    if (first == nullptr) return false;
  } else {
    if (first == nullptr || *first == '=') {
      LogEchoFailure("Missing setting name", substituted);
      return false;
    }
    // The first "=" divides the word, so "a=b=c" sets a to "b=c" and "a=" sets a to an empty
    // value. The zero written over it ends the name in place.
    char* equals = std::strchr(first, '=');
    if (equals == nullptr) {
      LogEchoFailure("Missing setting value", substituted);
      return false;
    }
    *equals = 0;
    value = equals + 1;
  }
  const char* date = EffectiveDate(argParser.GetNextArg(false), substituted);
  if (date == nullptr) return false;
  if (!Is(argParser.GetNextArg(false), "for")) {
    LogEchoFailure("Missing 'for' keyword", substituted);
    return false;
  }
  Scope scope = Scope::cInvalid;
  Site* site = nullptr;
  const char* word = argParser.GetNextArg(false);
  if (Is(word, "client")) {
    scope = Scope::cClient;
  } else if (Is(word, "current")) {
    if (!Is(argParser.GetNextArg(false), "site"))
      scope = Scope::cMissingSiteKeyword;
    else if ((site = originSite) != nullptr)
      scope = Scope::cSite;
  } else if (Is(word, "site")) {
    const char* suffix = argParser.GetNextArg(false);
    if (suffix != nullptr && (site = SiteEndingWith(suffix)) != nullptr) scope = Scope::cSite;
  }
  if (scope == Scope::cMissingSiteKeyword) {
    if (!remove) LogEchoFailure("Missing 'site' keyword", substituted);
    return false;
  }
  if (scope == Scope::cInvalid) {
    LogEchoFailure("Invalid command syntax", substituted);
    return false;
  }

  // Decoded before the comparisons below, so an escaped spelling of a special name is recognised
  // too; KeyName encodes it again for the key.
  Stringy name = PercentDecode(ConstData(first));
  Stringy key(root);
  bool relayName = false;
  if (scope == Scope::cClient) {
    key += "Client\\";
    // The lock obeys the same controller rule here as in ActionLockCommand, so this command offers
    // no way round it. It cannot be deleted, and only "true" or "false" is taken.
    if (strcasecmp(name.GetText(), cActionLockSettingName) == 0) {
      if (remove) return false;
      if (!LockControllerIsConsole() || (strcasecmp(value, "true") != 0 && strcasecmp(value, "false") != 0)) {
        LogEchoFailure("invalid setting command for action lock", substituted);
        return false;
      }
      // The settings file tells keys apart by case, and the agent reads these names
      // spelt so; written otherwise, the line would change nothing the agent sees.
      name = cActionLockSettingName;
    }
    // Matched whatever the case and replaced by the listed spelling. The flag is remembered until
    // the write has succeeded, when it causes a new registration.
    for (const char* relay : {"__RelayServer1", "__RelayServer2", "__RelaySelect_Automatic"}) {
      if (strcasecmp(name.GetText(), relay) != 0) continue;
      relayName = true;
      name = relay;
    }
  } else {
    key += "Sites\\";
    // The site is not null here: the scope becomes cSite only after one was found.
    key += site->name;
    key += "\\";
  }
  key += KeyName(name);

  bool written;
  if (remove) {
    written = SettingsManager::The().DeleteSetting(key.GetText(), date);
  } else {
    const Stringy decodedValue = PercentDecode(ConstData(value));
    written = SettingsManager::The().SetSetting(key.GetText(), decodedValue.GetText(), date);
  }
  if (!written) {
    LogEchoFailure(remove ? "Error deleting setting" : "Error writing setting", substituted);
    return false;
  }
  // A relay named anew is chosen at the next registration.
  if (relayName && !remove) ControlManager::The().ForceRegister();
  LogEchoSuccess(substituted);
  return true;
}

// An administrator is a key under "Administrators\" with the value "allow"; removing one deletes
// the key as of the given date.
bool ActionShellCommand::AdministratorCommand(bool remove) {
  Stringy root, substituted;
  std::unique_ptr<char[]> words;
  if (!SettingArguments(root, substituted, words)) return false;
  const char* name = argParser.GetFirstArg(words.get(), false);
  if (name == nullptr) return false;
  const char* date = EffectiveDate(argParser.GetNextArg(false), substituted);
  if (date == nullptr) return false;
  Stringy key(root);
  key += "Administrators\\";
  key += KeyName(PercentDecode(ConstData(name)));
  const bool written = remove ? SettingsManager::The().DeleteSetting(key.GetText(), date)
                              : SettingsManager::The().SetSetting(key.GetText(), "allow", date);
  if (!written) {
    LogEchoFailure("Error writing setting", substituted);
    return false;
  }
  // Done only after a successful write, so the operator sites are worked out from the new setting
  // and the next report is refreshed.
  ResolveOperatorSites();
  ReportManager::The().SetRefreshPending();
  LogEchoSuccess(substituted);
  return true;
}

bool ActionShellCommand::AdministrativeRightsCommand(bool enable) {
  Stringy root, substituted;
  std::unique_ptr<char[]> words;
  if (!SettingArguments(root, substituted, words)) return false;
  // The argument is just "on" and a date, so "on" is the first word here; the value comes from
  // which command was given.
  const char* date = EffectiveDate(argParser.GetFirstArg(words.get(), false), substituted);
  if (date == nullptr) return false;
  if (!IsDateText(date)) return false;
  Stringy key(root);
  key += "Client\\";
  key += cAdministrativeRightsSettingName;
  if (!SettingsManager::The().SetSetting(key.GetText(), enable ? "enabled" : "disabled", date)) {
    LogEchoFailure("Error writing setting to registry", substituted);
    return false;
  }
  ResolveOperatorSites();
  ReportManager::The().SetRefreshPending();
  LogEchoSuccess(substituted);
  return true;
}

// Handles three commands. The "until" form takes an expiry date and an effective date; the other
// two take the effective date alone.
bool ActionShellCommand::ActionLockCommand() {
  if (!LockControllerIsConsole()) {
    LogEchoFailure("Lock controller is not console", argument);
    return false;
  }
  Stringy substituted;
  if (!Substitute(substituted)) return false;
  std::unique_ptr<char[]> words = Copy(substituted);
  const char* first = argParser.GetFirstArg(words.get(), false);
  if (code == cActionLockUntilCommand) {
    const char* effective = argParser.GetNextArg(false);
    if (first == nullptr || effective == nullptr) {
      LogEchoFailure("Missing expiration or effective dates", substituted);
      return false;
    }
    // The expiry text itself becomes the lock setting's value, so it must parse as a date just
    // like the effective one.
    if (!IsDateText(first) || !IsDateText(effective) || !WriteActionLockSetting(Stringy(first), effective)) {
      LogEchoFailure("Error parsing or writing to registry", substituted);
      return false;
    }
  } else if (!WriteActionLockSetting(Stringy(code == cActionLockIndefiniteCommand ? "true" : "false"), first)) {
    LogEchoFailure("Failed setting action lock", substituted);
    return false;
  }
  LogEchoSuccess(substituted);
  return true;
}

// Returns true only when this call set the flag. A missing list entry and a flag already set both
// give false.
bool ActionShellCommand::MarkRestartPending() {
  AdviceList& list = AdviceList::TheAdviceList();
  if (idForgotten || adviceIndex >= list.Count()) return false;
  // Read first and opened for change only when the flag is missing, so a repeated command does not
  // touch the stored notation.
  NotationReference notation(list[adviceIndex]);
  if ((notation->state.actionFlags & EvaluationState::cRestartPending) != 0) return false;
  Notation* settable = notation.Set();
  settable->state.actionFlags = static_cast<uint8_t>(settable->state.actionFlags | EvaluationState::cRestartPending);
  return true;
}

bool ActionShellCommand::ActionRequiresRestartCommand() {
  // The result is ignored on purpose: the manager must learn of the restart even when the flag was
  // already set.
  MarkRestartPending();
  ActionManager::The().SetPendingRestart();
  LogEchoSuccess(argument);
  return true;
}

bool ActionShellCommand::ActionMayRequireRestartCommand() {
  ActionManager& manager = ActionManager::The();
  // Brings the manager's state up to date before it is read. The second test below also sets the
  // flag, so its order matters; all three outcomes succeed and differ only in the log line.
  manager.UpdatePendingRestart();
  if (!manager.GetPendingRestart())
    LogEchoSuccess("No pending restart", argument);
  else if (MarkRestartPending())
    LogEchoSuccess("Pending restart set", argument);
  else
    LogEchoSuccess("Pending restart already set", argument);
  return true;
}
