// The service loop's side of the archive manager: made at start-up on the upload
// buffer the upload worker posts from, and given one pass on every pass of the loop
// with the computer id and what the upload worker says of itself.
#pragma once

#include "VYRClient/ServiceLoop/ClientMain.h"

// Start-up: the buffer directory (client setting "BufferDirectory" below "VYRClient"
// "UploadManager", default the global data folder's "Upload") and the manager itself.
void StartArchiveManager();
// A pass: the manager's DoWork with the worker's last result and paused state (0 and
// paused without a worker). Nothing before StartArchiveManager.
void KeepArchiveManager(const ServiceLoopState& loop);
