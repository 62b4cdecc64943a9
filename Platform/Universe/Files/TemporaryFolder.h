// The process-wide folder in which temporary names are made (FileUtilitiesPL and
// FileUtilities::MakeTemporaryFileLocation). The file layer sits below the storage
// layout, so the layout installs its temporary location here at start-up with
// SetTemporaryFolder; until then the folder is $TMPDIR when that is set and not empty,
// else "/tmp". Used from the service loop's thread only; not locked.
#pragma once

#include "Platform/Universe/Files/FileLocation.h"

void SetTemporaryFolder(const FileLocation& folder);  // an empty location restores the default
FileLocation GetTemporaryFolder();
