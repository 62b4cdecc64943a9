// The console and its user, as the action dialog and the restart commands see them: who
// is logged in (utmp), whether an X server runs, the user's home folder, and where the
// prompt program and the X sockets are. Each place can be pointed elsewhere by an
// environment variable, so tests use fixtures and recorders instead of the machine's own.
#pragma once

#include <cstddef>
#include <string>

#include "Platform/Universe/Basics/Stringy.h"

// The prompt program the agent starts on the console's display.
constexpr const char* cPromptProgramPathVariable = "VYRClientPromptProgramPath";
constexpr const char* cDefaultPromptProgramPath = "/opt/VYRClient/bin/XVYRAgentUI";
// The folder where the X server keeps its sockets ("X0" for display 0).
constexpr const char* cXSocketFolderVariable = "VYRClientXSocketFolder";
constexpr const char* cDefaultXSocketFolder = "/tmp/.X11-unix";
// The passwd work room of a getpwnam_r call when the system gives no hint, and the most
// it grows to for an entry that does not fit, in bytes.
constexpr long cPasswordBufferBytes = 16384;
constexpr size_t cPasswordBufferMaxBytes = 1 << 20;

// The variable's value when it is set and not empty, else the default.
std::string PromptProgramPath();
std::string XSocketFolder();

// The utmp file holds at least one user-process entry.
bool ExistsCurrentUser();

// The user name of the first user-process entry on the console (line "console", or ":0"
// where the display manager records the X session); empty when there is none.
Stringy GetLocalUserOnConsole();

// The X socket folder holds an entry whose name matches "X0*"; a missing or unreadable
// folder gives false.
bool GetXServerActive();

// The home folder of the user from the password database; false when there is no entry.
bool GetUserHomeFolder(const char* user, std::string& home);
