// The start-up both query tools share, before either shows anything: the file-creation
// mask, the agent's settings, its storage and library folders, this program's own
// location, and the engine with the inspector libraries. Each failure is written to the
// standard error stream as one line (or as the loader's messages and the reason).
#pragma once

// The status of a tool whose start-up failed; its parent sees 255.
constexpr int cExitStartUpFailed = -1;

// Writes text and a line break to the standard error stream; nothing for null. The
// message function handed to the engine loader.
void MsgFunc(const char* text);

// Runs the start-up for the program started as argv[0]; false after the first failure,
// already reported.
bool StartQueryTool(int argc, char** argv);
