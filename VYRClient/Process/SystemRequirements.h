// The permission probe run at start-up: whether this process may use the data folder,
// today's client log and every site's data file. It creates what is missing and removes
// the files it made to find out.
#pragma once

#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileLocation.h"

constexpr const char* cPermissionsText = "Vantir needs a minimal set of access privileges to operate.";

// False when the probe finds a permission missing, with cPermissionsText followed by the
// refused location in parentheses in the trace, as a start-up message and in the client
// log.
bool HasMinimumSystemRequirements();
// True when the agent may go on. A FilePermissionError anywhere fails it; any other
// exception passes it. On failure `refused`, when given, gets the location probed.
bool ProbeDataPermissions(FileLocation* refused = nullptr);
// True when the file may be read and written, or created when missing; an empty
// location passes.
bool ProbeFileAccess(const FileLocation& location, FileType kind);
