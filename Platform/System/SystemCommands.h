// The system commands with an effect beyond the agent: restarting or powering off the
// computer, broadcasting a warning to every logged-in user, and the file that refuses
// logins. Each can be pointed elsewhere by an environment variable, so tests use
// recorders and scratch places and never reach the machine's own. A command setting is
// split at blanks into the argument vector; the program is started by fork and exec,
// never through a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The restart command; the message, when given, is added as the last argument.
constexpr const char* cRestartCommandVariable = "VYRClientRestartCommand";
constexpr const char* cDefaultRestartCommand = "/sbin/shutdown -r now";
// The power-off command, with the message as for the restart command.
constexpr const char* cShutdownCommandVariable = "VYRClientShutdownCommand";
constexpr const char* cDefaultShutdownCommand = "/sbin/shutdown -h now";
// The broadcast command; the path of the file holding the text is its last argument.
constexpr const char* cBroadcastCommandVariable = "VYRClientBroadcastCommand";
constexpr const char* cDefaultBroadcastCommand = "/usr/bin/wall";
// The file whose presence refuses logins of users other than root.
constexpr const char* cNoLoginFileVariable = "VYRClientNoLoginFile";
constexpr const char* cDefaultNoLoginFile = "/etc/nologin";

// The words of a command setting, split at spaces and tabs; empty words are dropped.
std::vector<std::string> SplitCommandSetting(const std::string& setting);

std::string RestartCommandSetting();
std::string ShutdownCommandSetting();
std::string BroadcastCommandSetting();
std::string NoLoginFilePath();

// Starts the restart (or, restart false, the power-off) command, with the message as
// its last argument when it is not empty. The child's id, or -1 when no child was made.
// The agent's child reaper collects it.
pid_t StartRestartCommand(bool restart, const std::string& message);

// Runs the broadcast command on the file and waits for it to end; false when it could
// not be started.
bool RunBroadcastCommand(const std::string& file);
