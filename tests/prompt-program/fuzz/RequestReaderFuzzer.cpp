// Fuzzes the prompt program's request reader with the agent's requests on standard
// input. The request is read as the program reads it before it shows a window (the
// command line, its suffix, the counted blocks of an action request), with the
// program's exit replaced by an exception, and compared with a reference reading of the
// bytes: the same reply for a refused request, else the same command, countdown,
// options and block bytes. The three suffix and header parsers are also checked on the
// whole input as one text.
//
// Input: standard input, given to the reader through the scratch file "input".
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "prompt-program/PromptProgram.h"
#include "prompt-program/RequestReader.h"
#include "tests/TestSupport/FuzzScratch.h"

// What the program defines beside its main(), as it defines them, except that ending
// the program throws the reply.
const char badCommandError[] = "Error: Bad command";
const char badTitleError[] = "Error: Bad title";
const char badMessageError[] = "Error: Bad message";
const char badPreviewError[] = "Error: Bad preview";

namespace {

struct ProgramExit {
  int status;
  std::string reply;
};

}  // namespace

void ExitCleanup(int status, const char* text) { throw ProgramExit{status, text ? text : ""}; }

namespace {

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

// A request as read: the refusal's reply, or what it asks for.
struct Request {
  std::string reply;  // empty when the request was read whole
  std::string command;
  bool hasCountdown = false;
  int32_t seconds = 0;
  bool preview = false;
  bool cancel = false;
  std::string title, message, previewText;

  bool operator==(const Request& o) const {
    return reply == o.reply && command == o.command && hasCountdown == o.hasCountdown && seconds == o.seconds &&
           preview == o.preview && cancel == o.cancel && title == o.title && message == o.message &&
           previewText == o.previewText;
  }
};

// The block as the dialogs use it: a NUL-terminated text.
std::string TakeBlock(const RequestBlock& block) {
  struct Freer {
    void operator()(char* text) const { std::free(text); }
  };
  std::unique_ptr<char, Freer> text(ReadRequestBlock(block));
  return text.get();
}

// The program's reading, through the functions under test.
Request ReadWithProgram(const std::string& path) {
  Request request;
  if (!std::freopen(path.c_str(), "re", stdin)) fuzz_scratch::Fail("freopen");
  try {
    char line[cLineBufferSize];
    if (!GetNextLine(line, sizeof line)) ExitCleanup(cExitBadRequest, badCommandError);
    for (const char* command : {"RESTART", "SHUTDOWN"}) {
      if (std::strncmp(line, command, std::strlen(command)) != 0) continue;
      if (!ParseCountdownSuffix(line + std::strlen(command), request.hasCountdown, request.seconds))
        ExitCleanup(cExitBadRequest, badCommandError);
      request.command = command;
      if (!request.hasCountdown) request.seconds = 0;
      return request;
    }
    if (std::strncmp(line, "ACTIONUI", 8) != 0) ExitCleanup(cExitBadRequest, badCommandError);
    if (!ParseActionSuffix(line + 8, request.preview, request.cancel)) ExitCleanup(cExitBadRequest, badCommandError);
    request.command = "ACTIONUI";
    request.title = TakeBlock(titleBlock);
    request.message = TakeBlock(messageBlock);
    if (request.preview) request.previewText = TakeBlock(previewBlock);
  } catch (const ProgramExit& exit) {
    Check(exit.status == cExitBadRequest && !exit.reply.empty());
    Request refused;
    refused.reply = exit.reply;
    return refused;
  }
  return request;
}

// An independent reading of the same bytes.
class Reference {
public:
  explicit Reference(const std::string& bytes) : bytes(bytes) {}

  Request Read() {
    Request request;
    std::string line;
    if (!NextLine(line)) return Refused("Error: Bad command");
    for (const char* command : {"RESTART", "SHUTDOWN"}) {
      if (line.compare(0, std::strlen(command), command) != 0) continue;
      if (!Countdown(line.substr(std::strlen(command)), request.hasCountdown, request.seconds))
        return Refused("Error: Bad command");
      request.command = command;
      return request;
    }
    if (line.compare(0, 8, "ACTIONUI") != 0 || !ActionOptions(line.substr(8), request.preview, request.cancel))
      return Refused("Error: Bad command");
    request.command = "ACTIONUI";
    if (!Block("TITLE:", "Error: Bad title", "Error: failed reading title", request.title, request.reply) ||
        !Block("MESSAGE:", "Error: Bad message", "Error: failed reading message", request.message, request.reply) ||
        (request.preview && !Block("ACTIONPREVIEW:", "Error: Bad preview", "Error: failed reading preview",
                                   request.previewText, request.reply)))
      return Refused(request.reply);
    return request;
  }

  // ":" and decimal seconds (saturating at INT32_MAX), trailing text ignored, or nothing.
  static bool Countdown(const std::string& suffix, bool& hasCountdown, int32_t& seconds) {
    hasCountdown = false;
    seconds = 0;
    if (suffix.empty()) return true;
    if (suffix.size() < 2 || suffix[0] != ':' || !std::isdigit(static_cast<unsigned char>(suffix[1]))) return false;
    int64_t value = 0;
    for (size_t i = 1; i < suffix.size() && std::isdigit(static_cast<unsigned char>(suffix[i])); ++i)
      value = std::min<int64_t>(value * 10 + (suffix[i] - '0'), INT32_MAX);
    hasCountdown = true;
    seconds = static_cast<int32_t>(value);
    return true;
  }

  static bool ActionOptions(std::string suffix, bool& preview, bool& cancel) {
    preview = cancel = false;
    while (!suffix.empty()) {
      if (suffix.compare(0, 8, ":PREVIEW") == 0) {
        preview = true;
        suffix.erase(0, 8);
      } else if (suffix.compare(0, 7, ":CANCEL") == 0) {
        cancel = true;
        suffix.erase(0, 7);
      } else {
        return false;
      }
    }
    return true;
  }

  // "%d" after the header: white space, a sign, digits; 1 to INT32_MAX.
  static bool Count(const std::string& line, const std::string& header, int32_t& count) {
    if (line.compare(0, header.size(), header) != 0) return false;
    size_t i = header.size();
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    bool negative = i < line.size() && line[i] == '-';
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) ++i;
    if (i == line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    int64_t value = 0;
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
      value = std::min<int64_t>(value * 10 + (line[i] - '0'), int64_t{INT32_MAX} + 1);
    if (negative || value < 1 || value > INT32_MAX) return false;
    count = static_cast<int32_t>(value);
    return true;
  }

private:
  static Request Refused(const std::string& reply) {
    Request request;
    request.reply = reply;
    return request;
  }

  // fgets into 64 bytes: up to 63 bytes or through a line feed, taken up to a NUL, with
  // trailing blanks, tabs and line feeds removed; lines shorter than 2 are skipped.
  bool NextLine(std::string& line) {
    while (at < bytes.size()) {
      size_t end = at;
      while (end < bytes.size() && end - at < cLineBufferSize - 1 && bytes[end] != '\n') ++end;
      if (end < bytes.size() && bytes[end] == '\n' && end - at < cLineBufferSize - 1) ++end;
      line = std::string(bytes.c_str() + at, std::min(std::strlen(bytes.c_str() + at), end - at));
      at = end;
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n')) line.pop_back();
      if (line.size() >= static_cast<size_t>(cMinimumLineLength)) return true;
    }
    return false;
  }

  bool Block(const char* header, const char* badHeader, const char* shortRead, std::string& text, std::string& reply) {
    std::string line;
    int32_t count = 0;
    if (!NextLine(line) || !Count(line, header, count)) {
      reply = badHeader;
      return false;
    }
    if (bytes.size() - at < static_cast<size_t>(count)) {
      reply = shortRead;
      return false;
    }
    // The program hands the block on as a NUL-terminated text.
    text = std::string(bytes.c_str() + at, std::min(std::strlen(bytes.c_str() + at), static_cast<size_t>(count)));
    at += static_cast<size_t>(count);
    return true;
  }

  const std::string& bytes;
  size_t at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Check(ReadWithProgram(fuzz_scratch::WriteInput(data, size)) == Reference(bytes).Read());

  const char* text = bytes.c_str();
  bool hasCountdown = false, expectedCountdown = false, preview = false, cancel = false, p = false, c = false;
  int32_t seconds = 0, expectedSeconds = 0, count = -1, expectedCount = -1;
  Check(ParseCountdownSuffix(text, hasCountdown, seconds) ==
        Reference::Countdown(text, expectedCountdown, expectedSeconds));
  Check(hasCountdown == expectedCountdown && (!hasCountdown || seconds == expectedSeconds));
  Check(ParseActionSuffix(text, preview, cancel) == Reference::ActionOptions(text, p, c));
  if (Reference::ActionOptions(text, p, c)) Check(preview == p && cancel == c);
  const bool counted = ParseBlockHeader(text, "TITLE:", count);
  Check(counted == Reference::Count(text, "TITLE:", expectedCount));
  if (counted) Check(count == expectedCount);
  return 0;
}
