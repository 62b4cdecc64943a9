// The file transfer front end: Transport fetches one URL into a local file through the
// threaded client and reports a TransportStatus; Download and DownloadSock are the
// transfer objects behind it (with a post file they POST it and store the answer).
// Network and HTTP failures never throw; they arrive as a status.
#pragma once

#include <memory>

#include "Platform/Universe/HTTP/HeaderHandler.h"
#include "Platform/Universe/HTTP/TransportStatus.h"

class FileLocation;
class URL;

using TransportProgress = bool (*)(unsigned long);
using TransportMessage = bool (*)(const char*);
using TransportCancel = bool (*)();

// The result of a transfer that could not run: the request or a callback threw.
constexpr int cTransferException = -23;

class Transport {
public:
  Transport() = delete;

  // GET of the URL (its text with the fragment) into out; an empty out keeps only the
  // answer's header (through the hook).
  static TransportStatus GetURL(const URL& url, const FileLocation& out, HeaderHandler& hook,
                                TransportProgress progress, TransportMessage message, TransportCancel cancel);
  // The same; error is left as it is.
  static TransportStatus GetURL(const URL& url, const FileLocation& out, int& error, HeaderHandler& hook,
                                TransportProgress progress, TransportMessage message, TransportCancel cancel);
  // The same GET without progress and message callbacks.
  static TransportStatus GetURLDirectory(const URL& url, const FileLocation& out, HeaderHandler& hook,
                                         TransportCancel cancel);
};

// One transfer's URL and post file, borrowed from the creator (no post file: a GET).
class DownloadSock {
public:
  DownloadSock(const char* url, const char* postFile) : url(url), postFile(postFile) {}
  TransportStatus DoDownload(const char* out, HeaderHandler& hook, TransportProgress progress, TransportMessage message,
                             TransportCancel cancel);

private:
  const char* url;
  const char* postFile;
};

class Download {
public:
  explicit Download(const char* url);
  // A POST of postFile to the URL when postFile is not null, else a GET.
  Download(const char* url, const char* postFile);

  TransportStatus DoDownload(const FileLocation& out, HeaderHandler& hook, TransportProgress progress,
                             TransportMessage message, TransportCancel cancel);

private:
  std::unique_ptr<DownloadSock> transfer;
};

// The status of a threaded transfer's result code and HTTP status, naming the URL
// without its user part.
TransportStatus TransportStatusOfResult(int result, int httpStatus, const char* url);
