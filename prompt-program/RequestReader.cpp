/*
 * Takes a request apart with fgets for lines and fread for counted text, both on the same stdin
 * stream, so a block's bytes start right after its header's LF. ReadRequestBlock joins the two and
 * leaves through ExitCleanup when a step fails. The suffix parsers work on the rest of a command
 * line already read and report a mismatch through their result.
 */
#include "prompt-program/RequestReader.h"

#include "prompt-program/PromptProgram.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char previewSuffix[] = ":PREVIEW";
const char cancelSuffix[] = ":CANCEL";

// Sets length even when the text does not match; callers use it to step past the prefix.
bool StartsWith(const char* text, const char* prefix, size_t& length) {
  length = strlen(prefix);
  return strncmp(text, prefix, length) == 0;
}

}  // namespace

const RequestBlock titleBlock = {"TITLE:", badTitleError, "Error: failed allocating title buffer",
                                 "Error: failed reading title"};
const RequestBlock messageBlock = {"MESSAGE:", badMessageError, "Error: failed allocating message buffer",
                                   "Error: failed reading message"};
const RequestBlock previewBlock = {"ACTIONPREVIEW:", badPreviewError, "Error: failed allocating preview buffer",
                                   "Error: failed reading preview"};

bool IsWhiteOrEol(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool GetNextLine(char* buffer, int size) {
  for (;;) {
    if (!fgets(buffer, size, stdin)) return false;
    size_t length = strlen(buffer);
    while (length > 0 && IsWhiteOrEol(buffer[length - 1])) buffer[--length] = '\0';
    // An LF left over after a counted block trims to length 0 and is skipped here, so the next
    // header is still found.
    if (length >= static_cast<size_t>(cMinimumLineLength)) return true;
  }
}

bool ParseBlockHeader(const char* line, const char* header, int32_t& count) {
  size_t length;
  if (!StartsWith(line, header, length)) return false;
  // The same text "%d" takes: blanks, a sign, decimal digits; an out-of-range count is
  // refused rather than wrapped into some other count.
  const char* digits = line + length;
  char* end = nullptr;
  errno = 0;
  long value = strtol(digits, &end, 10);
  // long may be wider than 32 bits, so ERANGE alone would let a count above INT32_MAX through;
  // "MESSAGE: 12" gives 12.
  if (end == digits || errno == ERANGE || value <= 0 || value > INT32_MAX) return false;
  count = static_cast<int32_t>(value);
  return true;
}

char* ReadRequestBlock(const RequestBlock& block) {
  char line[cLineBufferSize];
  int32_t count = 0;
  if (!GetNextLine(line, sizeof line) || !ParseBlockHeader(line, block.header, count))
    ExitCleanup(cExitBadRequest, block.badHeaderError);
  // Widened before the 1 for the NUL is added, so a count of INT32_MAX does not overflow.
  size_t size = static_cast<size_t>(count);
  char* text = static_cast<char*>(malloc(size + 1));
  if (!text) ExitCleanup(cExitBadRequest, block.allocError);
  if (fread(text, 1, size, stdin) != size) {
    free(text);
    ExitCleanup(cExitBadRequest, block.readError);
  }
  text[size] = '\0';
  return text;
}

bool ParseCountdownSuffix(const char* suffix, bool& hasCountdown, int32_t& seconds) {
  hasCountdown = false;
  if (*suffix == '\0') return true;
  // A digit must follow the colon, because strtol itself would take blanks or a sign: ":60" gives
  // 60, ":-5" is refused.
  if (suffix[0] != ':' || !isdigit(static_cast<unsigned char>(suffix[1]))) return false;
  // A countdown too long to hold waits as long as it can instead of wrapping to an
  // immediate answer.
  errno = 0;
  long value = strtol(suffix + 1, nullptr, 10);
  if (errno == ERANGE || value > INT32_MAX) value = INT32_MAX;
  hasCountdown = true;
  seconds = static_cast<int32_t>(value);
  return true;
}

bool ParseActionSuffix(const char* suffix, bool& preview, bool& cancel) {
  preview = false;
  cancel = false;
  size_t length;
  while (*suffix) {
    if (StartsWith(suffix, previewSuffix, length))
      preview = true;
    else if (StartsWith(suffix, cancelSuffix, length))
      cancel = true;
    else
      return false;
    // length comes from the StartsWith call that matched: ":PREVIEW:CANCEL" moves on by 8, then by
    // 7.
    suffix += length;
  }
  return true;
}
