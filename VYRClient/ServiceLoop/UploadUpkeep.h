// The service loop's side of the upload worker: it is made paused at start-up,
// configured from the client settings only while paused, resumed once the agent is
// registered with a server that takes uploads, and paused again when a registration
// brings other server values, so that the next pass hands it the new ones.
#pragma once

#include "Platform/Universe/UploadManager/UploadManager.h"
#include "VYRClient/ServiceLoop/ClientMain.h"

// The wait for the worker's acknowledgements, in one-second steps.
constexpr unsigned cUploadResumeSeconds = 30;
constexpr unsigned cUploadPauseSeconds = 1;

// Hands the client settings below "VYRClient" "UploadManager" to a paused worker:
// ParentURL (the upload path), ChunkSize, ThrottleKBPS, CleanupHours and
// BufferDirectory (default: the global data folder's "Upload"). Nothing without a
// worker or while it runs.
void ConfigureUploadManager(UploadManager* worker);

// Start-up: makes the worker paused and configures it; resumes it with the parent relay
// URL when the agent is registered and the server takes uploads.
void StartUploadWorker(ServiceLoopState& loop);
// A pass's upkeep: a paused worker of a registered agent whose server takes uploads gets
// the parent relay URL when it changed, its settings again, and is resumed.
void KeepUploadWorker(ServiceLoopState& loop);
// After a registration: pauses a running worker when the agent is now unregistered, the
// parent relay changed or the server no longer takes uploads.
void PauseUploadWorkerForServer(ServiceLoopState& loop);
