// The restart and shutdown dialogs, with or without a countdown. Every answer is "OK".
#pragma once

// Parses the rest of the command line (suffix) and runs the dialog; returns only through
// ExitCleanup. argc and argv go to the toolkit.
[[noreturn]] void DoRestartShutdownMessage(bool restart, const char* suffix, int argc, char** argv);
