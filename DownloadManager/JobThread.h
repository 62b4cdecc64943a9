// JobThread: one download job. On its own thread it fetches every file of one action's
// download list into the action's job folder, walking each file's sources as the
// download configuration gives them, and leaves its result there as files: "0" (one byte
// "A") on success, "failed" (failure texts, appended without separators) for a final
// failure, "retry" (JobRetryState) for a retryable one. It owns copies of the list and
// the configuration, and its transfer handler.
//
// The settings below are process-wide: the main thread writes them between status
// queries while jobs read them, so they are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "DownloadManager/DownloadConfiguration.h"
#include "DownloadManager/DownloadList.h"
#include "DownloadManager/HttpRestartableHandler.h"
#include "DownloadManager/Threadable.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Time/TimeInterval.h"

// The job folder's result files.
constexpr char cSuccessFileName[] = "0";
constexpr char cSuccessByte = 'A';
constexpr char cFailedFileName[] = "failed";
constexpr char cLengthLogFileName[] = "pending";

// The failure texts of the job itself.
constexpr char cNoSourceText[] = "DownloadManager provided with no source configuration";
constexpr char cSuccessFileText[] = "Unable to write success file.";
constexpr char cUnexpectedErrorText[] = "Unexpected communications error";

class JobThread : public Threadable {
public:
  static constexpr uint32_t cDefaultMaxRetries = 6;
  static constexpr uint32_t cDefaultRetryIntervalMinutes = 1;
  static constexpr uint32_t cDefaultInactivitySeconds = 300;

  JobThread(unsigned long actionId, const DownloadList& list, const FileLocation& jobFolder,
            const DownloadConfiguration& configuration);
  ~JobThread() override;

  void Main() override;

  unsigned long GetID() const { return actionId; }
  bool GetSuccess() const { return success.load(); }
  const DownloadList& GetDownloadList() const { return list; }
  const FileLocation& GetJobFolder() const { return jobFolder; }
  // From the main thread while the job runs; seen at the transfer's next stop check.
  void Cancel() { handler.Cancel(); }
  void Pause() { handler.Pause(); }
  bool CancelRequested() const { return handler.CancelRequested(); }

  static void SetMaxRetries(unsigned long count) { m_maxRetries.store(static_cast<uint32_t>(count)); }
  static void SetRetryIntervalMinutes(unsigned long minutes) {
    m_retryIntervalMinutes.store(static_cast<uint32_t>(minutes));
  }
  static unsigned long GetRetryIntervalMinutes() { return m_retryIntervalMinutes.load(); }
  static void SetDownloadLimitBytesPerSecond(unsigned long bytes) {
    m_downloadLimitBytesPerSecond.store(static_cast<uint32_t>(bytes));
  }
  static void SetDownloadInactivityTimeout(unsigned long seconds) {
    m_inactivityTimeoutMicroseconds.store(static_cast<int64_t>(seconds) * TimeInterval::Second().Microseconds());
  }

  // Appends the text to the folder's "failed"; nothing when it cannot be opened.
  static void WriteFailedFile(const FileLocation& jobFolder, const char* text);
  // Called inside a handler of a fetch's exception: its text by the job's table (the
  // type's name, or cUnexpectedErrorText for any other) and whether it is retryable.
  // HttpHandlerKilled and HttpHandlerCANCEL, which end the job, pass on.
  static const char* ClassifyFetchFailure(bool& retryable);
  // Records one retryable failure, or appends the text to "failed" once the limit is
  // reached; errors are ignored.
  static void HandleRetryFailure(const FileLocation& jobFolder, const char* text);

private:
  enum class Ending { normal, stopped, error };

  // One file at list position i; false ends the job (a failure was recorded).
  bool FetchFile(unsigned long i);
  void WriteSuccessFile();

  static std::atomic<uint32_t> m_maxRetries;
  static std::atomic<uint32_t> m_retryIntervalMinutes;
  static std::atomic<uint32_t> m_downloadLimitBytesPerSecond;
  static std::atomic<int64_t> m_inactivityTimeoutMicroseconds;

  DownloadList list;
  DownloadConfiguration configuration;
  FileLocation jobFolder;
  uint32_t actionId;
  std::atomic<bool> success{false};
  HttpRestartableHandler handler;
};
