// UploadManager: the upload worker. Its thread (a BackgroundWorker) posts every file of
// the upload buffer's "sha1" folder to the server's upload program, one chunk a step,
// starting each chunk where the server's last reply said it stands, throttling itself,
// backing off after refusals, and deleting a file only once the server reports holding
// all of it. Files are named by the SHA-1 of their content; a name beginning with "_" is
// still being written and is only deleted once older than the cleanup hours.
//
// One manager is installed at a time (theManager): the constructor installs the new one
// and the destructor puts the previous one back. The list, the offsets and DoWork belong
// to the worker thread; the owner changes the configuration only while the worker is
// paused (the setters do nothing otherwise) and reads LastResult from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Universe/BackgroundWorker/BackgroundWorker.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Time/Stopwatch.h"
#include "Platform/Universe/Time/TimeInterval.h"

// Orders snapshots by modification time, oldest first; ties in any order.
struct FileItemModTimeComparator {
  bool operator()(const FileItem& a, const FileItem& b) const { return a.ModificationTime() < b.ModificationTime(); }
};

class UploadManager : public BackgroundWorker {
public:
  static constexpr const char* cDefaultBufferDirectory = "/var/opt/VYRClient/__VYRData/__Global/Upload";
  static constexpr const char* cBufferSubfolder = "sha1";  // below the buffer directory: the files to send
  static constexpr char cUnfinishedPrefix = '_';           // a producer is still writing the file
  static constexpr const char* cDefaultUploadPath = "/cgi-bin/vtmarven/postfile.exe";
  static constexpr const char* cDefaultParentRelayURL = "http://127.0.0.1:80";
  static constexpr uint32_t cDefaultChunkBytes = 131072;  // bytes
  static constexpr uint32_t cDefaultCleanupHours = 72;    // hours
  // A file's first chunk is this small, so a server that already holds the file (or
  // wants it from a later offset) says so after a tiny request.
  static constexpr uint32_t cFirstChunkBytes = 200;  // bytes
  // A chunk is staged into its temporary file this many bytes at a time, with a look
  // for a shutdown or pause before each piece. Pieces of 1,024 bytes cost a read and a
  // write call per KiB, which held uploads on loopback to well below curl's rate.
  static constexpr uint32_t cStagePieceBytes = 65536;  // bytes
  static constexpr uint32_t cKilobyte = 1024;          // bytes in the throttle's kilobyte

  // The waits DoWork returns, in milliseconds.
  static constexpr uint32_t cMinChunkWaitMilliseconds = 100;
  static constexpr uint32_t cMaxChunkWaitMilliseconds = 100000;
  static constexpr uint32_t cMinListWaitMilliseconds = 1000;
  static constexpr uint32_t cMaxListWaitMilliseconds = 100000;
  static constexpr uint32_t cListWaitPerWalkMillisecond = 100;  // wait after a list build, per ms the walk took
  // Both back-offs double from the first value and stop at the last.
  static constexpr uint32_t cMinBackOffMilliseconds = 1000;
  static constexpr uint32_t cMaxBackOffMilliseconds = 30000;

  // The reply header that carries the server's verdict, and the room for its value
  // (with the terminating zero).
  static constexpr const char* cResultHeader = "x-vyr-upload-result:";
  static constexpr size_t cResultValueBytes = 1024;  // bytes
  static constexpr const char* cSuccessPrefix = "Success=";

  // The destructor's wait for the worker's acknowledgement, in one-second steps.
  static constexpr unsigned cShutdownSeconds = 30;

  // Last results after a refused chunk (besides minus the HTTP status and the negative
  // transfer code).
  static constexpr int64_t cResultNoSuccess = -1;       // the reply lacks "Success="
  static constexpr int64_t cResultNoRate = -2;          // no comma after the next offset
  static constexpr int64_t cResultNoLargestChunk = -3;  // no comma after the rate
  static constexpr int64_t cResultPastEnd = -4;         // a next offset beyond the file's length

  // What the value of a reply's result header says.
  struct Reply {
    uint64_t nextOffset = 0;    // saturates at the largest 64-bit value
    uint64_t rate = 0;          // bytes per second
    uint32_t largestChunk = 0;  // bytes; saturates at the largest 32-bit value
  };
  // Reads "Success=" (any case) and three decimals separated by commas: 0, or
  // cResultNoSuccess, cResultNoRate or cResultNoLargestChunk. A missing number reads 0.
  static int64_t ParseReplyValue(const char* value, Reply& reply);

  // The text is not used. Installs the manager and launches its thread (paused when
  // asked); ThreadPoolError when no thread can be made, with nothing installed.
  UploadManager(const char* unused, bool startPaused);
  // Shuts the worker down, waiting until its thread has ended, and reinstalls the
  // previous manager.
  ~UploadManager() override;

  // Each takes effect only while the worker is paused (and no resume is pending).
  void SetBufferDirectory(const char* directory);
  // The upload path: a full URL when it begins with "http" (any case), else a path
  // after the parent relay URL.
  void SetParentURL(const char* uploadPath);
  // The parent relay or server ("http://host:port") that an upload path follows.
  void SetParentRelayURL(const char* url);
  void SetChunkSize(unsigned long bytes);
  void SetThrottleKBPS(unsigned long long kilobytesPerSecond);  // 0: no limit
  void SetCleanupHours(unsigned long hours);

  // 0 at start; after a chunk the next offset the server reported, or a negative code.
  int64_t LastResult() const { return lastResult; }

  static bool IsUploadManagerInstalled();
  static UploadManager& GetUploadManager();
  static bool IsRootServer(const char*) { return false; }

  // One step: builds the list when the last one is used up, else sends one chunk.
  // Returns the milliseconds to wait before the next step.
  uint32_t DoWork() override;

  // What the owner and tests may read of the configuration.
  const std::string& BufferDirectory() const { return bufferDirectory; }
  const std::string& UploadPath() const { return uploadPath; }
  const std::string& ParentRelayURL() const { return parentRelayURL; }
  uint32_t ChunkSize() const { return chunkSize; }
  uint64_t ThrottleKBPS() const { return throttle; }
  uint32_t CleanupHours() const { return cleanupHours; }

private:
  uint32_t BuildFileList();
  uint32_t UploadChunk();
  bool ParseResult(int rc, int httpStatus, const char* result, const char* fileName);
  std::string GetParentURL() const;  // the upload program's URL, without the query
  FileLocation GetBufferDirectory() const;
  TimeInterval GetCleanupInterval() const;
  // The transfer's cancel hook: false, or InterruptWorkException on a shutdown or pause
  // request to the manager at work on the calling thread.
  static bool AbortFlagChecker();
  void CheckForInterrupt() const;
  bool Configurable() const;
  uint32_t ChunkWait(bool accepted);
  static uint32_t DoubledBackOff(uint32_t backOff);

  std::string bufferDirectory = cDefaultBufferDirectory;
  std::string uploadPath = cDefaultUploadPath;
  std::atomic<int64_t> lastResult{0};
  uint32_t chunkSize = cDefaultChunkBytes;
  uint64_t throttle = 0;  // kilobytes per second
  uint32_t cleanupHours = cDefaultCleanupHours;
  std::string parentRelayURL = cDefaultParentRelayURL;
  std::vector<FileItem> fileList;
  uint32_t currentIndex = 0;
  uint64_t currentOffset = 0;
  uint64_t currentLength = 0;
  uint32_t serverLargestChunk = 0;  // bytes; 0: no limit
  uint64_t serverRate = 0;          // bytes per second; 0: none
  Stopwatch fileStopwatch;          // since the current file's first chunk
  uint64_t bytesSent = 0;           // since the current file's first chunk
  UploadManager* previousManager = nullptr;
  uint32_t errorBackOff = 0;  // ms
  uint32_t chunkBackOff = 0;  // ms
  // Chunks are staged in the temporary folder as it was when the manager was made: the
  // folder setting belongs to the service loop's thread.
  FileLocation stageFolder;
  std::vector<unsigned char> stagePiece;  // cStagePieceBytes, made on first use

  static std::atomic<UploadManager*> theManager;
};
