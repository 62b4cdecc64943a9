// The process-wide data folder: the guarded recursive delete
// (FileUtilities::DeleteBelowDataDirectoryTree) acts only on what really lies inside
// it. The file layer sits below the storage layout, so the layout installs its data
// folder here (StoragePath::SetStorageLocation). While none is installed, the delete
// accepts what really lies inside some folder named with the data folder's reserved
// name. Used from the service loop's thread only; not locked.
#pragma once

#include "Platform/Universe/Files/FileLocation.h"

void SetDataFolder(const FileLocation& folder);  // an empty location uninstalls it
FileLocation GetDataFolder();                    // empty while none is installed
