// The action-script language: the table of its fifty command keywords, the matcher that
// takes one line off a script and names its command and argument (ActionShellParser),
// the splitter that cuts an argument into words (ArgParser), and the scan that lists a
// script's downloads with the SHA-1 and size checked after each
// (MirrorDownloadActionParser). Nothing here runs a command (ActionShellCommand does).
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"

// The codes of the table's rows; 0 means no row matched.
enum ActionCommandCode : uint32_t {
  cNoCommand = 0,
  cDeleteCommand = 1,
  cCopyCommand = 2,
  cMoveCommand = 3,
  cRegSetCommand = 4,
  cRegDeleteCommand = 5,
  cSorvelDeleteCommand = 6,
  cEnableGatheringCommand = 7,
  cPauseWhileCommand = 8,
  cSorvelCloseCommand = 9,
  cSorvelRestoreCommand = 10,
  cBrowseToCommand = 11,
  cDosCommand = 12,
  cRunCommand = 13,
  cWaitCommand = 14,
  cScriptCommand = 15,
  cOpenCommand = 16,
  cDownloadCommand = 17,
  cAppendFileCommand = 18,
  cUnsubscribeCommand = 19,
  cModuleDeleteCommand = 20,
  cModuleAddCommand = 21,
  cModuleCommitCommand = 22,
  cSiteForceEvaluationCommand = 23,
  cSiteGatherSchedulePublisherCommand = 24,
  cSiteGatherScheduleManualCommand = 25,
  cSiteGatherScheduleDisableCommand = 26,
  cSiteGatherScheduleSecondsCommand = 27,
  cContinueIfCommand = 28,
  cCommentCommand = 29,
  cSetClockCommand = 30,
  cRestartCommand = 31,
  cShutdownCommand = 32,
  cActionLockIndefiniteCommand = 33,
  cActionUnlockCommand = 34,
  cActionLockUntilCommand = 35,
  cActionRequiresRestartCommand = 36,
  cActionMayRequireRestartCommand = 37,
  cActionRequiresLoginCommand = 38,
  cActionParameterQueryCommand = 39,
  cSettingCommand = 40,
  cSettingDeleteCommand = 41,
  cAdministratorAddCommand = 42,
  cAdministratorDeleteCommand = 43,
  cAdministrativeRightsEnableCommand = 44,
  cAdministrativeRightsDisableCommand = 45,
  cRunDetachedCommand = 46,
  cWaitDetachedCommand = 47,
  cRelaySelectCommand = 48,
  cArchiveNowCommand = 49,
  cSubscribeCommand = 50,
};

struct ActionCommandRow {
  const char* keyword;  // lower case
  uint32_t code;
  uint8_t enabled;
  uint8_t allowedUnderActionLock;  // the action lock lets a script of such lines start
};

constexpr unsigned NumCommands = 50;
// In matching order: the first row whose keyword begins a line wins.
extern const ActionCommandRow commandTable[NumCommands];

// Cuts a text into words in place: white space separates words, double quotes group
// white space into a word. Borrows the text, which must outlive the words.
class ArgParser {
public:
  // The first word of text (modified in place), or null; remembers where the next one
  // starts. keepQuotes leaves the quote characters in the words.
  char* GetFirstArg(char* text, bool keepQuotes);
  char* GetNextArg(bool keepQuotes);
  // Space, tab, backspace (0x08), LF and CR.
  static bool IsWhiteSpace(char c);

private:
  char* next = nullptr;
};

class ActionShellParser {
public:
  // Takes the first line off text and matches it against the table. True: keyword,
  // code and argument are set. False: an empty text, or no row matched (the argument
  // then holds the unmatched line; empty when the text held only white space).
  bool GetCommand(Stringy& text);
  // The keyword of the first row with the current code; "unknown" when none.
  const char* GetCommandName() const;

  uint32_t Code() const { return code; }
  const Stringy& Argument() const { return argument; }
  // The current row's keyword; null when no row matched.
  const char* Keyword() const { return keyword; }

protected:
  ArgParser argParser;
  const char* keyword = nullptr;
  uint32_t code = cNoCommand;
  Stringy argument;
};

class MirrorDownloadActionParser : public ActionShellParser {
public:
  // Appends, for each download of the script that is not "now", its URL and CR LF to
  // urls, and the SHA-1 and size that later lines check before the next download
  // ("sha1:" value, "size:" value, or "null" in their place, each with CR LF) to sha1s
  // and sizes. True when at least one download was found.
  bool BuildMirrorDownloadList(const Stringy& script, Stringy& urls, Stringy& sha1s, Stringy& sizes);
};
