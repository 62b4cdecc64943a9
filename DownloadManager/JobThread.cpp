/*
 * Runs a download job file by file and records in the job folder how it ended. Main stops at the
 * first file that FetchFile cannot get; FetchFile tries that file's sources in turn, and Fetch
 * runs one transfer and sorts its exception into a final or a retryable text, which decides the
 * result file to write. Kill and cancel exceptions skip this sorting and reach Main, which deletes
 * the folder after a cancel. All transfers share one handler, so Set must run before each of them.
 */
#include "DownloadManager/JobThread.h"

#include <mutex>

#include "DownloadManager/DownloadErrors.h"
#include "DownloadManager/JobRetryState.h"
#include "Platform/Universe/Basics/CaughtException.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/HTTP/AuthenticationHandler.h"
#include "Platform/Universe/HTTP/HttpErrors.h"
#include "Platform/Universe/HTTP/HttpGet.h"

std::atomic<uint32_t> JobThread::m_maxRetries{JobThread::cDefaultMaxRetries};
std::atomic<uint32_t> JobThread::m_retryIntervalMinutes{JobThread::cDefaultRetryIntervalMinutes};
// 0 means no limit: the handler then leaves the rate line out of its request.
std::atomic<uint32_t> JobThread::m_downloadLimitBytesPerSecond{0};
// FetchFile loads this for each source, so a change takes effect with the next transfer, not the
// running one.
std::atomic<int64_t> JobThread::m_inactivityTimeoutMicroseconds{int64_t(JobThread::cDefaultInactivitySeconds) *
                                                                TimeInterval::Second().Microseconds()};

namespace {

// The exceptions a job can catch, so that a copy can be carried off the job's thread.
void RegisterJobExceptionCopiers() {
  // Every job's Main comes through here, perhaps at the same time; call_once lets one thread
  // register while the others wait for it to finish.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterExceptionCopier<Http_err_AuthenticationFailed>();
    RegisterExceptionCopier<Http_err_PROTOCOL>();
    RegisterExceptionCopier<Http_err_BAD_SERVERNAME>();
    RegisterExceptionCopier<Http_err_SOCKET_START>();
    RegisterExceptionCopier<Http_err_SOCKET_CREATE>();
    RegisterExceptionCopier<Http_err_SOCKET_CONNECT>();
    RegisterExceptionCopier<Http_err_SOCKET_SEND>();
    RegisterExceptionCopier<Http_err_SOCKET_RECEIVE>();
    RegisterExceptionCopier<Http_err_SHORT_RESPONSE>();
    RegisterExceptionCopier<Http_err_SSL1>();
    RegisterExceptionCopier<Http_err_SSL2>();
    RegisterExceptionCopier<Http_err_SSL3>();
    RegisterExceptionCopier<Http_err_PROXY_CONNECT>();
    RegisterExceptionCopier<Http_err_SOCKET_WSOCK>();
    RegisterExceptionCopier<Http_err_BAD_URL>();
    RegisterExceptionCopier<Http_err_MEMORY>();
    RegisterExceptionCopier<DownloadInactivityTimeout>();
    RegisterExceptionCopier<FileIOError>();
    RegisterExceptionCopier<FormatError>();
    RegisterExceptionCopier<BadFileNameError>();
    RegisterExceptionCopier<DirectoryFoundError>();
    RegisterExceptionCopier<DirectoryNotFoundError>();
    RegisterExceptionCopier<DiskFullError>();
    RegisterExceptionCopier<EndOfFileError>();
    RegisterExceptionCopier<FileBusyError>();
    RegisterExceptionCopier<FileCopyError>();
    RegisterExceptionCopier<FileFoundError>();
    RegisterExceptionCopier<FileLockError>();
    RegisterExceptionCopier<FileMoveError>();
    RegisterExceptionCopier<FileNotFoundError>();
    RegisterExceptionCopier<FilePermissionError>();
    RegisterExceptionCopier<FileSeekError>();
    RegisterExceptionCopier<HttpHandlerKilled>();
    RegisterExceptionCopier<HttpHandlerCANCEL>();
    RegisterExceptionCopier<HttpHandlerPAUSE>();
    RegisterExceptionCopier<HttpRestartableHashMismatch>();
    RegisterExceptionCopier<HttpRestartableBadContent>();
    RegisterExceptionCopier<HttpRestartableBadHttpStatus>();
    RegisterExceptionCopier<HttpRestartableSizeMismatch>();
    RegisterExceptionCopier<HttpRestartableBadRangeSpecifier>();
  });
}

// The failure texts of one file's sources: a retryable text set by any source outweighs
// a final one.
struct FileFailure {
  // Starts out as a failure, so a file without any source ends with this text. Both pointers null
  // means success.
  const char* finalText = cNoSourceText;
  const char* retryText = nullptr;
  // A later source's text replaces an earlier one of the same kind.
  void Final(const char* text) { finalText = text; }
  void Retry(const char* text) { retryText = text; }
  void Clear() { finalText = retryText = nullptr; }
};

}  // namespace

// The type's name becomes the failure text, here and in VYR_FINAL, so renaming an exception type
// changes what lands in "failed".
#define VYR_RETRY(Type) \
  catch (const Type&) { \
    retryable = true;   \
    return #Type;       \
  }
#define VYR_FINAL(Type) \
  catch (const Type&) { \
    retryable = false;  \
    return #Type;       \
  }

// Finds the type by throwing the current exception again, so it must be called while one is being
// handled; otherwise the bare throw ends the process.
const char* JobThread::ClassifyFetchFailure(bool& retryable) {
  try {
    throw;
  } catch (const HttpHandlerKilled&) {
    // A throw from one catch clause is not caught by the clauses beside it, so the catch (...)
    // below does not swallow the stop.
    throw;
  } catch (const HttpHandlerCANCEL&) {
    throw;
  }
  // Clauses are tried from top to bottom and the first match wins, so a type derived from another
  // one in this list must stand above its base.
  VYR_RETRY(DownloadInactivityTimeout)
  VYR_RETRY(Http_err_SOCKET_START)
  VYR_RETRY(Http_err_SOCKET_CREATE)
  VYR_RETRY(Http_err_SOCKET_CONNECT)
  VYR_RETRY(Http_err_SOCKET_SEND)
  VYR_RETRY(Http_err_SOCKET_RECEIVE)
  VYR_RETRY(Http_err_SHORT_RESPONSE)
  VYR_RETRY(Http_err_SSL3)
  VYR_RETRY(Http_err_SOCKET_WSOCK)
  VYR_FINAL(HttpRestartableBadRangeSpecifier)
  VYR_RETRY(HttpRestartableBadHttpStatus)
  VYR_FINAL(HttpRestartableBadContent)
  VYR_RETRY(HttpRestartableSizeMismatch)
  VYR_FINAL(HttpRestartableHashMismatch)
  VYR_FINAL(Http_err_AuthenticationFailed)
  VYR_FINAL(Http_err_PROTOCOL)
  VYR_FINAL(Http_err_MEMORY)
  VYR_FINAL(Http_err_BAD_SERVERNAME)
  VYR_FINAL(Http_err_SSL1)
  VYR_FINAL(Http_err_SSL2)
  VYR_FINAL(Http_err_BAD_URL)
  VYR_FINAL(Http_err_PROXY_CONNECT)
  VYR_RETRY(HttpHandlerPAUSE)
  catch (...) {
    // Work-file errors during the body land here too.
    retryable = true;
    return cUnexpectedErrorText;
  }
}

namespace {

// One fetch; its failure is recorded as the job's table sorts it. Stop requests pass on.
bool Fetch(HttpRestartableHandler& handler, const TimeInterval& timeout, FileFailure& failure) {
  AuthenticationHandler direct;
  try {
    HttpGet(handler, direct, timeout);
    // Inside the try, so a transfer that returned quietly without a finished file is sorted like
    // one that threw.
    handler.EndOfTransfer();
    return true;
  } catch (...) {
    bool retryable = false;
    // For a kill or a cancel this call throws, and failure is left as it was.
    const char* text = JobThread::ClassifyFetchFailure(retryable);
    if (retryable)
      failure.Retry(text);
    else
      failure.Final(text);
  }
  return false;
}

#undef VYR_FINAL

}  // namespace

JobThread::JobThread(unsigned long id, const DownloadList& downloads, const FileLocation& folder,
                     const DownloadConfiguration& config)
    : list(downloads), configuration(config), jobFolder(folder), actionId(static_cast<uint32_t>(id)) {}

JobThread::~JobThread() = default;

void JobThread::WriteFailedFile(const FileLocation& folder, const char* text) {
  try {
    FileWritingPath failed(FileLocation(folder, cFailedFileName), FileWritingPath::OpenExistingFileOrNewFile());
    // Starts at the present end of the file, so earlier texts are kept.
    FileWriter(failed, failed.Length()) << ConstData(text);
  } catch (...) {
    // Nothing is written when the file cannot be opened.
  }
}

void JobThread::HandleRetryFailure(const FileLocation& folder, const char* text) {
  try {
    JobRetryState state(folder);
    state.ReadRetryData();
    // With the default limit of 6, a failure that finds six already in the retry file becomes
    // final. At an interval of one minute, counts 1 to 6 call for waits of 1, 2, 4, 8, 16 and 32
    // minutes. A limit of 0 makes the first failure final.
    if (state.failures >= m_maxRetries.load()) {
      WriteFailedFile(folder, text);
      return;
    }
    ++state.failures;
    state.lastFailure = JobRetryState::NowMinutes();
    state.WriteRetryData();
  } catch (...) {
    // A retry state that cannot be written leaves the folder as ready to try.
  }
}

void JobThread::WriteSuccessFile() {
  try {
    WriteFileWhole(FileLocation(jobFolder, cSuccessFileName), [](FileWritingPath& path) {
      const char byte = cSuccessByte;
      FileWriter(path, 0) << ConstData(&byte, 1);
    });
    // Set once the file is written, so GetSuccess does not run ahead of the result on disk.
    success.store(true);
  } catch (const FileIOError&) {
    WriteFailedFile(jobFolder, cSuccessFileText);
  }
}

bool JobThread::FetchFile(unsigned long i) {
  const DownloadFileInfo& info = list.GetDownloadFileInfo(i);
  // Counted from 1: this number names the file in the job folder, sets its slot in the length log,
  // and equals the list's count for the last file.
  const unsigned long n = i + 1;
  configuration.ResetSourceList();
  FileFailure failure;
  failure.Final(cNoSourceText);
  Stringy url;
  // A failed source, final or retryable, leads on to the next one. Work file names depend on n and
  // not on the url, so good chunks from one source are kept for the next.
  while (configuration.GetNextSource(url, n, info, info.GetHashValue(), info.GetHashType())) {
    handler.Set(info, url, jobFolder, n, m_downloadLimitBytesPerSecond.load());
    if (!handler.NeedToReceive()) {
      failure.Clear();
      break;
    }
    handler.SetContentLengthLogLoc(FileLocation(jobFolder, cLengthLogFileName));
    if (Fetch(handler, TimeInterval(m_inactivityTimeoutMicroseconds.load()), failure)) {
      failure.Clear();
      break;
    }
  }
  // Tested first: if one source fails its hash and another drops the connection, the job is tried
  // again.
  if (failure.retryText != nullptr) {
    HandleRetryFailure(jobFolder, failure.retryText);
    return false;
  }
  if (failure.finalText != nullptr) {
    WriteFailedFile(jobFolder, failure.finalText);
    return false;
  }
  JobRetryState(jobFolder).DeleteRetryState();
  // Main ends at the first failure, so success at the last file means that the ones before it are
  // in place too.
  if (n == list.GetCount()) WriteSuccessFile();
  return true;
}

void JobThread::Main() {
  RegisterJobExceptionCopiers();
  // Stays false when the loop ends without an exception, even after a failed file. A cancel that
  // comes too late to stop a transfer therefore leaves the folder and its result alone.
  bool stopped = false;
  try {
    for (unsigned long i = 0; i < list.GetCount(); ++i)
      if (!FetchFile(i)) break;
  } catch (const HttpHandlerKilled&) {
    stopped = true;
  } catch (const HttpHandlerCANCEL&) {
    stopped = true;
  } catch (...) {
    stopped = true;
    handler.Reset();
    const char* fileError = nullptr;
    try {
      fileError = FileErrorMessage::GetErrorMessage();
    } catch (...) {
      // Not a file error: left as a retry rather than as no result at all, which would
      // start the job again at every status query.
    }
    // A file error that got this far is final at once; anything else goes through the retry count.
    if (fileError != nullptr)
      WriteFailedFile(jobFolder, fileError);
    else
      HandleRetryFailure(jobFolder, cUnexpectedErrorText);
  }
  // The work files must be closed before the folder is deleted, since Windows can refuse to delete
  // a file that is open.
  handler.Reset();
  // A kill without a cancel keeps the folder, so a later run can resume from the chunks already
  // there.
  if (stopped && handler.CancelRequested()) {
    try {
      FileUtilities::DeleteBelowDataDirectoryTree(jobFolder);
    } catch (...) {
      // The manager deletes it again when it collects the job.
    }
  }
}
