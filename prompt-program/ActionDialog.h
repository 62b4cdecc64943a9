// The action dialog: the message with "OK" and optionally "Preview Action..." and
// "Cancel", and the single preview popup showing the action's script.
#pragma once

// Parses the rest of the command line (suffix) and the title, message and preview blocks,
// then runs the dialog; returns only through ExitCleanup. argc and argv go to the toolkit.
[[noreturn]] void DoActionUIMessage(const char* suffix, int argc, char** argv);
