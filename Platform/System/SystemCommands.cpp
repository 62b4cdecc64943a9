/*
 * Turns command settings into child processes. A setting comes from the environment or its
 * default, is split into words, gets the message or file name as its last argument, and goes to
 * StartChildProgram. The restart path returns the child's id without waiting, while the broadcast
 * path waits for its child.
 */
#include "Platform/System/SystemCommands.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "Platform/System/ChildProcess.h"

namespace {

std::string SettingOr(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != 0 ? value : fallback;
}

// Starts the setting's program with the extra argument last (when not empty).
pid_t StartCommand(const std::string& setting, const std::string& last, const char* errorLine) {
  std::vector<std::string> words = SplitCommandSetting(setting);
  // Added after the split, so a message containing spaces stays one argument.
  if (!last.empty()) words.push_back(last);
  if (words.empty()) {
    // Gives the same -1 with errno set as a failed fork.
    errno = ENOENT;
    return -1;
  }
  std::vector<char*> argv;
  // The pointers refer into words, which must stay unchanged until StartChildProgram returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return StartChildProgram(argv.data(), nullptr, errorLine);
}

}  // namespace

// Runs of blanks yield no empty words, and quotes are ordinary characters: "a  'b c'" gives a, 'b
// and c'.
std::vector<std::string> SplitCommandSetting(const std::string& setting) {
  std::vector<std::string> words;
  std::string word;
  for (char c : setting) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is emptied before reuse.
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string RestartCommandSetting() { return SettingOr(cRestartCommandVariable, cDefaultRestartCommand); }
std::string ShutdownCommandSetting() { return SettingOr(cShutdownCommandVariable, cDefaultShutdownCommand); }
std::string BroadcastCommandSetting() { return SettingOr(cBroadcastCommandVariable, cDefaultBroadcastCommand); }
std::string NoLoginFilePath() { return SettingOr(cNoLoginFileVariable, cDefaultNoLoginFile); }

pid_t StartRestartCommand(bool restart, const std::string& message) {
  return StartCommand(restart ? RestartCommandSetting() : ShutdownCommandSetting(), message,
                      "restart command failure: exec failed.\n");
}

bool RunBroadcastCommand(const std::string& file) {
  const pid_t child = StartCommand(BroadcastCommandSetting(), file, "broadcast failure: exec failed.\n");
  if (child < 0) return false;
  // The file goes once the command is done with it. When the agent's child reaper
  // collected the child first, it has ended all the same.
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // True tells only that a child was made; its exit status is not looked at.
  return true;
}
