// The operating-system side of the agent process: the command line, the executable's
// path, detaching from the terminal, the signal handlers, and the start-up report by
// which a detached agent tells the command that started it whether it runs. main uses
// these in that order and then hands over to ClientMain.
#pragma once

#include "Platform/Universe/Files/FileLocation.h"

// The argument that keeps the agent in the foreground, compared ignoring case.
constexpr const char* cNoServiceArgument = "-noservice";

// Whether any argument, the program name included, is cNoServiceArgument.
bool IsNoService(int argc, char** argv);

// argv[0] when it begins with "/", else the current folder joined with it; resolved
// through realpath when that succeeds. Called before detaching, which leaves "/" as the
// current folder.
FileLocation FindExecutableLocation(const char* argv0);

constexpr const char* cSettingsFileText = "Cannot read the settings file.";
// Whether the settings file named by VYRClientConfigPath can be read, or made where it
// is missing; otherwise one line on standard error ("VYRClientConfigPath must be set",
// or cSettingsFileText and the path in parentheses) and false. Run before detaching, so
// the line reaches the terminal.
bool CheckSettingsFile();

// Forks twice with a new session in between and returns only in the grandchild, with
// "/" as its current folder and every descriptor closed but /dev/null on 0 to 2. The
// first process waits for the grandchild's start-up report (ReportStartupOutcome),
// prints its messages on standard error and exits 0 when the agent runs, else 1. A
// failing fork prints "fork" and the system's message and exits 1.
void DetachFromTerminal();

// A message about a failed start-up: written to standard error and, in a detached
// agent, kept for the start-up report.
void NoteStartupMessage(const char* text);
// Sends the report once: whether the agent runs, and the messages noted. Nothing
// happens in the foreground or after the first call.
void ReportStartupOutcome(bool running);

// The handlers: SIGTERM and SIGINT request the stop, SIGCHLD reaps every exited child,
// SIGPIPE and SIGALRM only interrupt the blocking call they arrive in. Each only stores
// atomics that exist before it is installed.
void StopSignalHandler(int);
void ChildSignalHandler(int);
void PipeSignalHandler(int);
void AlarmSignalHandler(int);
// Installs them (sigaction, empty mask, no flags): SIGTERM, SIGINT, SIGPIPE, SIGALRM,
// SIGCHLD.
void InstallSignalHandlers();

// Copies the StoragePath option, and the LibPath option when it has a path, into the
// storage layout.
void PlatformStoragePathSetup();
