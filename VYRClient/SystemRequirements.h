// The permission probe run at start-up: whether this process may use the data folder,
// today's client log and every site's data file. It creates what is missing and removes
// the files it made to find out.
#pragma once

#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileLocation.h"

// False, with the trace event and the start-up message "Vantir needs a minimal set of
// access privileges to operate.", when the probe finds a permission missing.
bool HasMinimumSystemRequirements();
// True when the agent may go on. A FilePermissionError anywhere fails it; any other
// exception passes it.
bool ProbeDataPermissions();
// True when the file may be read and written, or created when missing; an empty
// location passes.
bool ProbeFileAccess(const FileLocation& location, FileType kind);
