// HttpRestartableHandler: the HttpGet handler that fetches one file of a download job so
// that a broken transfer resumes after its last good chunk, in this job or a later one.
// In the job folder it keeps two work files beside the final file "<index>": the data so
// far ("<index>_tmp") and one SHA-1 record per whole chunk of it ("<index>_hash"). It
// asks for the rest with a range request, checks the answer's range, length and the
// whole file's SHA-1, and only then gives the data its final name. It borrows the
// file's DownloadFileInfo from the job's list and owns its open work files.
//
// One handler serves every file of a job in turn, on the job's thread; only Cancel and
// Pause come from another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ConstData.h"
#include "DownloadManager/ContentRange.h"
#include "DownloadManager/HttpHandler.h"
#include "Platform/Universe/Checksums/Sha1Receiver.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"

class DownloadFileInfo;

// The first record of a checksum file: this text, then NUL bytes to the record's end.
constexpr char cHashVersion[] = "hash1.0";
constexpr size_t cHashRecordBytes = 40;      // a checksum file's record: 40 hex characters
constexpr uint64_t cHashChunkBytes = 10000;  // bytes of data behind one checksum record
// The length log's word for a length that does not fit in it.
constexpr uint32_t cLengthLogTooLong = 0xFFFFFFFF;
constexpr char cVYRDownloadUserAgent[] = "Vantir VYRClient 4.1.4.7";

class HttpRestartableHandler : public HttpHandler {
public:
  HttpRestartableHandler() = default;
  ~HttpRestartableHandler() override;
  HttpRestartableHandler(const HttpRestartableHandler&) = delete;
  HttpRestartableHandler& operator=(const HttpRestartableHandler&) = delete;

  // Binds the handler to one file (index: its list position plus one) and forgets the
  // last one's answer; work files left open are closed. Cancel, pause and the length log
  // location are kept.
  void Set(const DownloadFileInfo& file, const Stringy& url, const FileLocation& jobFolder, unsigned long index,
           unsigned long bytesPerSecond);
  // Whether the file must still be fetched; sets the range start. A final file already
  // there answers false; work files whose chunks do not check out are deleted.
  bool NeedToReceive();
  void SetContentLengthLogLoc(const FileLocation& location) { lengthLogLocation = location; }
  // Writes this file's word of the length log, once per Set; errors are ignored.
  void SetContentLengthLog(unsigned long long length);

  // From any thread; seen at the next stop check. Cancel stays set.
  void Cancel() { cancelRequested.store(true); }
  void Pause() { pauseRequested.store(true); }
  bool CancelRequested() const { return cancelRequested.load(); }
  uint64_t BytesReceived() const { return bytesReceived; }
  // After HttpGet returned: makes sure the transfer ended in the final file. An empty
  // body, which the engine never hands on, ends here; an answer whose header never came
  // throws Http_err_SHORT_RESPONSE.
  void EndOfTransfer();
  // Closes the work files after an interrupted transfer; they stay on disk.
  void Reset();
  // The agent's stop byte (ThreadKiller::m_kill), which the agent core hands down at
  // start-up: while it is not 0 every stop check ends the transfer. Null: none.
  static void SetStopByte(const std::atomic<uint8_t>* byte) { stopByte.store(byte); }

  void ProcessRequestHeader(Stringy& request) override;
  void ProcessResponseHeader(const char* header) override;
  void ReceiveStart() override;
  void Receive(const char* bytes, unsigned long count) override;
  void ReceiveEnd() override;
  void ProgressSetMessage(const char*) override {}
  void GetStop() override;

private:
  bool SizeGiven() const;
  uint64_t GivenSize() const;
  ConstData GivenHashValue() const;
  void WriteChunkRecord();
  void DeleteWorkFiles();
  bool WorkFilesCheckOut();

  static std::atomic<const std::atomic<uint8_t>*> stopByte;

  const DownloadFileInfo* file = nullptr;
  FileLocation finalLocation;
  FileLocation hashLocation;
  FileLocation dataLocation;
  FileLocation jobFolder;
  uint32_t index = 0;
  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> pauseRequested{false};
  uint64_t bytesReceived = 0;
  // Where the body must end: the range's total or the announced length; the bytes past
  // it are not part of the body.
  bool endKnown = false;
  uint64_t expectedEnd = 0;
  bool lengthLogged = false;
  FileLocation lengthLogLocation;
  uint32_t bytesPerSecond = 0;
  FileWritingPath hashFile;
  FileWriter hashWriter;
  FileWritingPath dataFile;
  FileWriter dataWriter;
  Sha1Receiver chunkSha1;
  uint64_t chunkFill = 0;  // bytes of the running chunk
  bool bodyStarted = false;
};
