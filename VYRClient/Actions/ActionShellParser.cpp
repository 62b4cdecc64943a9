/*
 * Splits an action script into commands and collects the plain downloads it names. GetCommand
 * takes one line off the front of the caller's text per call, matches its start against
 * commandTable and leaves code, keyword and argument behind for the caller. ArgParser then cuts an
 * argument into words inside the caller's own buffer, keeping its place between calls, so
 * GetFirstArg has to come before GetNextArg. BuildMirrorDownloadList drives both over a copy of
 * the script and pairs each listed URL with the sha1 and size values found after it.
 */
#include "VYRClient/Actions/ActionShellParser.h"

#include <cstring>
#include <memory>
#include <strings.h>

// Rows are tried from the top and the first keyword that begins the line wins, so a longer keyword
// must stand above its own prefix: "rundetached" before "run", "waitdetached" before "wait",
// "setting delete" before "setting".
const ActionCommandRow commandTable[NumCommands] = {
    {"delete", cDeleteCommand, 1, 0},
    {"copy", cCopyCommand, 1, 0},
    {"move", cMoveCommand, 1, 0},
    {"regset", cRegSetCommand, 1, 0},
    {"regdelete", cRegDeleteCommand, 1, 0},
    {"sorvel delete", cSorvelDeleteCommand, 1, 0},
    {"pause while", cPauseWhileCommand, 1, 0},
    {"enable gathering", cEnableGatheringCommand, 1, 0},
    {"sorvel close", cSorvelCloseCommand, 1, 0},
    {"sorvel restore", cSorvelRestoreCommand, 1, 0},
    {"browse to", cBrowseToCommand, 1, 0},
    {"dos", cDosCommand, 1, 0},
    {"rundetached", cRunDetachedCommand, 1, 0},
    {"waitdetached", cWaitDetachedCommand, 1, 0},
    {"run", cRunCommand, 1, 0},
    {"wait", cWaitCommand, 1, 0},
    {"script", cScriptCommand, 1, 0},
    {"open", cOpenCommand, 1, 0},
    {"download", cDownloadCommand, 1, 0},
    {"appendfile", cAppendFileCommand, 1, 0},
    {"unsubscribe", cUnsubscribeCommand, 1, 1},
    {"module delete", cModuleDeleteCommand, 1, 0},
    {"module add", cModuleAddCommand, 1, 0},
    {"module commit", cModuleCommitCommand, 1, 0},
    {"//", cCommentCommand, 1, 1},
    {"site force evaluation", cSiteForceEvaluationCommand, 1, 0},
    {"site gather schedule publisher", cSiteGatherSchedulePublisherCommand, 1, 0},
    {"site gather schedule manual", cSiteGatherScheduleManualCommand, 1, 0},
    {"site gather schedule disable", cSiteGatherScheduleDisableCommand, 1, 0},
    {"site gather schedule seconds", cSiteGatherScheduleSecondsCommand, 1, 0},
    {"continue if", cContinueIfCommand, 1, 1},
    {"set clock", cSetClockCommand, 1, 1},
    {"restart", cRestartCommand, 1, 0},
    {"shutdown", cShutdownCommand, 1, 0},
    {"action lock until", cActionLockUntilCommand, 1, 1},
    {"action lock indefinite", cActionLockIndefiniteCommand, 1, 1},
    {"action unlock", cActionUnlockCommand, 1, 1},
    {"action requires restart", cActionRequiresRestartCommand, 1, 1},
    {"action may require restart", cActionMayRequireRestartCommand, 1, 1},
    {"action requires login", cActionRequiresLoginCommand, 1, 1},
    {"action parameter query", cActionParameterQueryCommand, 1, 1},
    {"setting delete", cSettingDeleteCommand, 1, 1},
    {"setting", cSettingCommand, 1, 1},
    {"administrator add", cAdministratorAddCommand, 1, 1},
    {"administrator delete", cAdministratorDeleteCommand, 1, 1},
    {"administrative rights enable", cAdministrativeRightsEnableCommand, 1, 1},
    {"administrative rights disable", cAdministrativeRightsDisableCommand, 1, 1},
    {"subscribe", cSubscribeCommand, 1, 1},
    {"relay select", cRelaySelectCommand, 1, 1},
    {"archive now", cArchiveNowCommand, 1, 0},
};

namespace {

// The position of the first CR or LF, or the length.
unsigned long LineEnd(const Stringy& text) {
  const char* start = text.GetText();
  const unsigned long length = text.GetLength();
  unsigned long at = 0;
  while (at < length && start[at] != '\r' && start[at] != '\n') ++at;
  return at;
}

// What is left of the script after the line: from its break on, white space removed.
void DropLine(Stringy& text, unsigned long lineEnd) {
  // The trim also swallows blank lines and the next line's indentation, so a script with nothing
  // more to read becomes empty and ends the caller's loop.
  text = text.Mid(static_cast<long>(lineEnd));
  text.TrimLeft();
}

}  // namespace

char* ArgParser::GetFirstArg(char* text, bool keepQuotes) {
  next = text;
  return GetNextArg(keepQuotes);
}

// Returns the next word as a pointer into the caller's buffer, which must stay alive and is
// overwritten on the way. White space inside quotes doesn't split: a"b c"d e gives "ab cd" and
// then "e" when quotes are dropped. An unclosed quote runs to the end of the text.
char* ArgParser::GetNextArg(bool keepQuotes) {
  if (next == nullptr) return nullptr;
  char* read = next;
  while (*read != 0 && IsWhiteSpace(*read)) ++read;
  // A lone quote at the very end is no word, whereas a closing pair "" yields an empty one, so
  // callers must test for null and not for an empty string.
  if (*read == 0 || (*read == '"' && read[1] == 0)) {
    next = nullptr;
    return nullptr;
  }
  // Quotes left out are dropped by writing behind the reading position.
  char* word = read;
  char* write = read;
  bool quoted = false;
  while (*read != 0 && (quoted || !IsWhiteSpace(*read))) {
    if (*read == '"') {
      quoted = !quoted;
      if (keepQuotes) *write++ = '"';
      ++read;
      continue;
    }
    *write++ = *read++;
  }
  if (*read == 0) {
    *write = 0;
    next = nullptr;
    return word;
  }
  *write = 0;  // write is at most read, which holds the white space that ends the word
  // Step past the separator first: when no quote was dropped, the terminator was just written onto
  // it, and the loop below would take that for the end of the text.
  ++read;
  while (*read != 0 && IsWhiteSpace(*read)) ++read;
  next = *read != 0 ? read : nullptr;
  return word;
}

bool ArgParser::IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == 0x08 || c == '\n' || c == '\r'; }

// False means either an empty text or a line that matches no row; in the second case the line is
// still consumed, so callers loop until the text is empty rather than until the result is false.
bool ActionShellParser::GetCommand(Stringy& text) {
  code = cNoCommand;
  keyword = nullptr;
  if (text.GetLength() == 0) return false;
  text.TrimLeft();
  const unsigned long lineEnd = LineEnd(text);
  for (const ActionCommandRow& row : commandTable) {
    if (row.enabled == 0) continue;
    const unsigned long keywordLength = std::strlen(row.keyword);
    if (text.GetLength() < keywordLength || strncasecmp(text.GetText(), row.keyword, keywordLength) != 0) continue;
    // The one byte after the keyword is skipped whatever it is, but never past the
    // line's end, and the argument stops before the line break.
    const unsigned long start = keywordLength + 1 < lineEnd ? keywordLength + 1 : lineEnd;
    // For "run a.exe" the line end is 9 and the start 4, giving "a.exe"; for a bare "archive now"
    // the start is held at the line end, 11, and the argument is empty.
    argument = text.Mid(static_cast<long>(start), static_cast<long>(lineEnd - start));
    keyword = row.keyword;
    code = row.code;
    DropLine(text, lineEnd);
    return true;
  }
  // An unmatched line is kept whole as the argument, with code and keyword still cleared.
  argument = text.Left(static_cast<long>(lineEnd));
  DropLine(text, lineEnd);
  return false;
}

const char* ActionShellParser::GetCommandName() const {
  for (const ActionCommandRow& row : commandTable)
    if (row.code == code) return row.keyword;
  return "unknown";
}

namespace {

enum class CheckKey { none, sha1, size };

void StripLeading(char*& word) {
  while (*word == '{' || *word == '(') ++word;
}

// Cuts closing brackets off in the buffer itself, so "10)}" becomes "10".
void StripTrailing(char* word) {
  size_t length = std::strlen(word);
  while (length > 0 && (word[length - 1] == ')' || word[length - 1] == '}')) word[--length] = 0;
}

// A writable copy of the text for the splitter.
std::unique_ptr<char[]> WritableCopy(const Stringy& text) {
  // The extra byte carries the terminator, which the splitter needs to find the end.
  std::unique_ptr<char[]> copy(new char[text.GetLength() + 1]);
  std::memcpy(copy.get(), text.GetText(), text.GetLength() + 1);
  return copy;
}

}  // namespace

// Appends to the three lists without clearing them, one CR LF ended entry per download in each, so
// entries at the same position belong together. Returns false when no download was listed, and
// then nothing has been appended.
bool MirrorDownloadActionParser::BuildMirrorDownloadList(const Stringy& script, Stringy& urls, Stringy& sha1s,
                                                         Stringy& sizes) {
  Stringy rest = script;
  bool sha1Pending = false, sizePending = false, found = false;
  while (rest.GetLength() != 0) {
    if (!GetCommand(rest)) continue;
    std::unique_ptr<char[]> words = WritableCopy(argument);
    if (code == cDownloadCommand) {
      char* word = argParser.GetFirstArg(words.get(), false);
      bool now = false;
      // Option words are matched in exact case and in any order; the first other word is the URL.
      // A download with "now" or without a URL is not listed.
      while (word != nullptr &&
             (std::strcmp(word, "save") == 0 || std::strcmp(word, "open") == 0 || std::strcmp(word, "now") == 0)) {
        if (std::strcmp(word, "now") == 0) now = true;
        word = argParser.GetNextArg(false);
      }
      if (now || word == nullptr) continue;
      // The previous download is still open here, so its missing values are filled with null
      // before the next URL is added; otherwise later checks would shift to the wrong URL.
      if (sha1Pending) sha1s += "sha1:null\r\n";
      if (sizePending) sizes += "size:null\r\n";
      urls += word;
      urls += "\r\n";
      found = true;
      sha1Pending = sizePending = true;
      continue;
    }
    if (!sha1Pending || !sizePending) continue;
    CheckKey key = CheckKey::none;
    bool expectingOperator = false;
    for (char* word = argParser.GetFirstArg(words.get(), false); word != nullptr && (sha1Pending || sizePending);
         word = argParser.GetNextArg(false)) {
      StripLeading(word);
      if (strcasecmp(word, "sha1") == 0) {
        key = CheckKey::sha1;
        expectingOperator = true;
      } else if (strcasecmp(word, "size") == 0) {
        key = CheckKey::size;
        expectingOperator = true;
      } else if (expectingOperator) {
        // Words between the key and its operator are passed over. In (size of file "a" = 10) the
        // words of, file and a are ignored, "=" ends the wait, and "10)" is stored as "size:10".
        // The operator must stand as a word of its own.
        if (std::strcmp(word, "=") == 0 || strcasecmp(word, "is") == 0 || strcasecmp(word, "equals") == 0)
          expectingOperator = false;
      } else {
        StripTrailing(word);
        // Only the first check of each kind after a download counts, so each download
        // keeps one entry in each list.
        if (key == CheckKey::sha1 && sha1Pending) {
          sha1s += "sha1:";
          sha1s += word;
          sha1s += "\r\n";
          sha1Pending = false;
        } else if (key == CheckKey::size && sizePending) {
          sizes += "size:";
          sizes += word;
          sizes += "\r\n";
          sizePending = false;
        }
        // One value uses up the key, so words such as "and" after it are ignored until the next
        // sha1 or size.
        key = CheckKey::none;
      }
    }
  }
  // The last download has no successor to fill its gaps, so it is completed here.
  if (sha1Pending) sha1s += "sha1:null\r\n";
  if (sizePending) sizes += "size:null\r\n";
  return found;
}
