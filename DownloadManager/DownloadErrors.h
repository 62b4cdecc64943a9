// The exceptions of the download handlers: empty classes thrown by value, one per
// condition, caught by the job by type (its table of retryable and final failures).
// Defined inline with default visibility, as the foundation's own.
#pragma once

#include "Platform/Universe/Basics/Exceptions.h"

// The stop check's three answers.
VYR_EXCEPTION_CLASS(HttpHandlerKilled);  // the agent is stopping
VYR_EXCEPTION_CLASS(HttpHandlerCANCEL);  // the job was cancelled
VYR_EXCEPTION_CLASS(HttpHandlerPAUSE);   // the job was paused

// The resumable transfer's refusals of an answer.
VYR_EXCEPTION_CLASS(HttpRestartableBadHttpStatus);      // status outside 200-299
VYR_EXCEPTION_CLASS(HttpRestartableSizeMismatch);       // length, total, size or bytes received disagree
VYR_EXCEPTION_CLASS(HttpRestartableBadRangeSpecifier);  // a content-range that is malformed or elsewhere
VYR_EXCEPTION_CLASS(HttpRestartableBadContent);         // the body ended without open work files
VYR_EXCEPTION_CLASS(HttpRestartableHashMismatch);       // the whole file's SHA-1 differs from the given value

// A transfer that went quiet for longer than its limit. The synchronous client reports
// a quiet peer as a receive failure, so this comes only from callers that raise it.
VYR_EXCEPTION_CLASS(DownloadInactivityTimeout);
