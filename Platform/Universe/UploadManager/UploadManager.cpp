/*
 * Runs an upload loop in which each DoWork call does one step and returns the wait before the
 * next. The step builds a file list when currentIndex has passed the end of the old one, and
 * otherwise stages a chunk in a temporary file and posts it. ParseResult turns the reply into the
 * next offset, or the next file, and ChunkWait then turns that state into a wait, so the two must
 * run in this order. Refusals and exceptions are kept apart: a refusal retries the same file under
 * chunkBackOff, an exception moves on under errorBackOff.
 */
#include "Platform/Universe/UploadManager/UploadManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Data.h"
#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/PercentCoding.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/TemporaryFileLocation.h"
#include "Platform/Universe/Files/TemporaryFolder.h"
#include "Platform/Universe/HTTP/GetPostHttp.h"
#include "Platform/Universe/Time/Instant.h"

std::atomic<UploadManager*> UploadManager::theManager{nullptr};

namespace {

// The manager whose DoWork runs on this thread: the transfer calls its cancel hook on
// the thread that posts, and another manager may be installed meanwhile.
thread_local UploadManager* workingManager = nullptr;

// Marks the manager at work for the length of a scope. The destructor restores the previous mark
// even when an interrupt exception leaves DoWork.
class WorkingManager {
public:
  explicit WorkingManager(UploadManager* manager) : previous(workingManager) { workingManager = manager; }
  ~WorkingManager() { workingManager = previous; }
  WorkingManager(const WorkingManager&) = delete;
  WorkingManager& operator=(const WorkingManager&) = delete;

private:
  UploadManager* previous;
};

// A chunk whose offset lies past the file's end (the file shrank under the worker).
class ChunkPastEndError {};

// The value comes in as 64 bits so that callers can multiply first without wrapping; the result
// lies between low and high, so the cast loses nothing.
uint32_t Clamp(uint64_t value, uint32_t low, uint32_t high) {
  return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(value, low), high));
}

// Decimal digits at p, up to the first other byte; a value beyond 64 bits saturates, so
// that it counts as past any file's end.
uint64_t ReadDecimal(const char*& p) {
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // The test comes before the multiplication, which could wrap. Once saturated, the value stays
    // saturated for the remaining digits, and p still moves past them to the separator.
    value = value > (std::numeric_limits<uint64_t>::max() - digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                        : value * 10 + digit;
  }
  return value;
}

}  // namespace

UploadManager::UploadManager(const char*, bool startPaused)
    : BackgroundWorker(startPaused), stageFolder(GetTemporaryFolder()) {
  previousManager = theManager.exchange(this);
  try {
    Launch();
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the previous manager has to be
    // put back here.
    theManager = previousManager;
    throw;
  }
}

UploadManager::~UploadManager() {
  // The thread uses the object until it ends; a stalled transfer sees the request
  // through its cancel hook within its poll. A thread that has ended already (an owner's
  // Shutdown) acknowledges nothing more.
  if (!WaitForEnd(0)) Shutdown(cShutdownSeconds);
  while (!WaitForEnd(cShutdownSeconds)) {
  }
  UploadManager* self = this;
  // Puts the previous manager back only if this one is still installed; if a newer one has taken
  // its place, that one stays.
  theManager.compare_exchange_strong(self, previousManager);
}

bool UploadManager::IsUploadManagerInstalled() { return theManager.load() != nullptr; }

// A manager must be installed, since the pointer is dereferenced without a test.
UploadManager& UploadManager::GetUploadManager() { return *theManager.load(); }

// A pending resume counts as running, because the worker may soon read these plain, unlocked
// fields.
bool UploadManager::Configurable() const { return Paused() && !resumeRequested; }

void UploadManager::SetBufferDirectory(const char* directory) {
  if (Configurable()) bufferDirectory = directory ? directory : "";
}

void UploadManager::SetParentURL(const char* path) {
  if (Configurable()) uploadPath = path ? path : "";
}

void UploadManager::SetParentRelayURL(const char* url) {
  if (Configurable()) parentRelayURL = url ? url : "";
}

void UploadManager::SetChunkSize(unsigned long bytes) {
  // Where unsigned long has 64 bits, a bare cast would turn 4294967296 into 0; the limit is
  // applied first.
  if (Configurable()) chunkSize = static_cast<uint32_t>(std::min<unsigned long>(bytes, UINT32_MAX));
}

void UploadManager::SetThrottleKBPS(unsigned long long kilobytesPerSecond) {
  if (Configurable()) throttle = kilobytesPerSecond;
}

void UploadManager::SetCleanupHours(unsigned long hours) {
  if (Configurable()) cleanupHours = static_cast<uint32_t>(std::min<unsigned long>(hours, UINT32_MAX));
}

void UploadManager::CheckForInterrupt() const {
  if (shutdownRequested || pauseRequested) throw InterruptWorkException();
}

// A stop is signalled by the exception, never by the return value. On a thread where no DoWork is
// running, the installed manager is asked instead.
bool UploadManager::AbortFlagChecker() {
  const UploadManager* manager = workingManager ? workingManager : theManager.load();
  if (manager) manager->CheckForInterrupt();
  return false;
}

std::string UploadManager::GetParentURL() const {
  if (uploadPath.size() >= 4 && Ascii::EqualIgnoringCase(ConstData(uploadPath.data(), 4), ConstData("http", 4)))
    return uploadPath;
  return parentRelayURL + uploadPath;
}

FileLocation UploadManager::GetBufferDirectory() const {
  return FileLocation(FileLocation(bufferDirectory.c_str()), cBufferSubfolder);
}

TimeInterval UploadManager::GetCleanupInterval() const { return TimeInterval::Hour() * cleanupHours; }

// Starting from 0 the results are 1000, 2000, 4000, 8000, 16000 and then 30000 for good.
uint32_t UploadManager::DoubledBackOff(uint32_t backOff) {
  return Clamp(uint64_t(backOff) * 2, cMinBackOffMilliseconds, cMaxBackOffMilliseconds);
}

uint32_t UploadManager::DoWork() {
  WorkingManager working(this);
  // Decided before the step, because the step itself changes the list and the index that the
  // handler below would otherwise test.
  const bool building = currentIndex >= fileList.size();
  try {
    const uint32_t wait = building ? BuildFileList() : UploadChunk();
    errorBackOff = 0;
    return wait;
  } catch (const InterruptWorkException&) {
    // An interrupt is no failure: it passes on without skipping the file or raising the back-off.
    throw;
  } catch (...) {
    if (building) {
      fileList.clear();
      currentIndex = 0;
    } else {
      // The failing file is passed over, so that it cannot hold up the ones behind it; if it is
      // still in the folder, the next list picks it up again.
      ++currentIndex;
    }
    currentOffset = 0;
    errorBackOff = DoubledBackOff(errorBackOff);
    return errorBackOff;
  }
}

uint32_t UploadManager::BuildFileList() {
  Stopwatch walk;
  walk.Start();
  fileList.clear();
  currentIndex = 0;
  currentOffset = 0;
  const Instant now = Instant::Now();
  const TimeInterval cleanup = GetCleanupInterval();
  std::vector<FileLocation> stale;
  for (FileLoop loop(GetBufferDirectory()); loop.Unfinished(); ++loop) {
    CheckForInterrupt();
    const FileItem& item = loop.Item();
    if (!item.IsFile()) continue;
    if (item.Name()[0] == cUnfinishedPrefix) {
      // Stale files are only collected here and are deleted after the walk, so the loop does not
      // change the folder it is reading.
      if (now - item.ModificationTime() > cleanup) stale.push_back(item.Location());
      continue;
    }
    fileList.push_back(item);
  }
  for (const FileLocation& location : stale) {
    CheckForInterrupt();
    FileUtilities::ForceNonexistence(location);
  }
  std::stable_sort(fileList.begin(), fileList.end(), FileItemModTimeComparator());
  const uint64_t tookMilliseconds = static_cast<uint64_t>(walk.ElapsedTime().Microseconds() / 1000);
  // The wait is a hundred times the duration of the walk, within limits, so large folders are
  // listed less often: 50 ms gives 5000 ms, while 5 ms is raised to 1000 ms.
  return Clamp(tookMilliseconds * cListWaitPerWalkMillisecond, cMinListWaitMilliseconds, cMaxListWaitMilliseconds);
}

uint32_t UploadManager::UploadChunk() {
  if (currentIndex >= fileList.size()) return cMinListWaitMilliseconds;
  const FileItem& item = fileList[currentIndex];
  uint64_t chunk = chunkSize;
  // Offset 0 means a new file or a restart after a refusal. Both begin the pacing afresh, so
  // bytesSent and the stopwatch cover the same period.
  if (currentOffset == 0) {
    fileStopwatch.Reset();
    fileStopwatch.Start();
    bytesSent = 0;
    chunk = cFirstChunkBytes;
  }
  if (serverLargestChunk != 0 && serverLargestChunk < chunk) chunk = serverLargestChunk;

  FileReadingPath source(item.Location());
  currentLength = source.Length();
  // Must precede the subtraction below, which is unsigned and would wrap to a huge chunk. The
  // length is read anew for each chunk because the file can change between steps.
  if (currentOffset > currentLength) throw ChunkPastEndError();
  chunk = std::min(chunk, currentLength - currentOffset);

  TemporaryFileLocation staged(stageFolder);
  staged.Create();
  {
    // The inner block ends the reader and the writer before the staged file's name goes to
    // PostHttp.
    FileWritingPath out(staged.Location(), FileWritingPath::OpenExistingFile());
    FileReader reader(source, currentOffset);
    FileWriter writer(out, 0);
    stagePiece.resize(cStagePieceBytes);
    for (uint64_t left = chunk; left > 0;) {
      CheckForInterrupt();
      const size_t size = static_cast<size_t>(std::min<uint64_t>(left, stagePiece.size()));
      reader >> Data(stagePiece.data(), size);
      writer << ConstData(stagePiece.data(), size);
      left -= size;
    }
  }
  bytesSent += chunk;

  // Positions and lengths are whole 64-bit decimals; an empty file's last byte is -1.
  const std::string last =
      chunk == 0 ? std::to_string(int64_t(currentOffset) - 1) : std::to_string(currentOffset + chunk - 1);
  // The range is inclusive: a 500-byte file goes out as "0,199,500" and, if the server asks for
  // offset 200, then as "200,499,500". An empty file sends "0,-1,0".
  const std::string url = GetParentURL() + "?sha1=" + PercentEncode(ConstData(item.Name())).GetText() +
                          "&range=" + std::to_string(currentOffset) + "," + last + "," + std::to_string(currentLength);
  char result[cResultValueBytes] = {0};
  int httpStatus = 0;
  const int rc = PostHttp(url.c_str(), staged.Location().FullPathName(), nullptr, cResultHeader, result,
                          static_cast<int>(sizeof result), &httpStatus, AbortFlagChecker);
  const std::string name = item.Name();  // the item goes when the file is done
  return ChunkWait(ParseResult(rc, httpStatus, result, name.c_str()));
}

uint32_t UploadManager::ChunkWait(bool accepted) {
  uint64_t wait = 0;
  if (accepted) {
    uint64_t limit = throttle > std::numeric_limits<uint64_t>::max() / cKilobyte ? std::numeric_limits<uint64_t>::max()
                                                                                 : throttle * cKilobyte;
    // With no throttle the server's rate is not applied.
    if (serverRate != 0 && serverRate <= limit) limit = serverRate;
    if (limit != 0) {
      // Whole seconds and the remainder are computed apart, so that bytesSent is not multiplied by
      // 1000 as a whole. At 102400 bytes per second, 131272 bytes are due after 1000 + 281 ms; if
      // 300 ms have passed, the wait is 981 ms.
      const uint64_t dueMilliseconds = bytesSent / limit * 1000 + bytesSent % limit * 1000 / limit;
      const int64_t due = static_cast<int64_t>(std::min<uint64_t>(dueMilliseconds, INT64_MAX / 1000)) * 1000;
      const int64_t elapsed = fileStopwatch.ElapsedTime().Microseconds();
      if (elapsed < due) wait = static_cast<uint64_t>(due - elapsed) / 1000;
    }
    // An accepted first chunk alone does not clear the back-off. Otherwise a server that takes the
    // first 200 bytes and refuses the next chunk would reset it in every round, and it would never
    // grow.
    if (currentOffset != cFirstChunkBytes) chunkBackOff = 0;
  } else {
    // The same file starts over with the small first chunk.
    currentOffset = 0;
    chunkBackOff = DoubledBackOff(chunkBackOff);
    wait = chunkBackOff;
  }
  return Clamp(wait, cMinChunkWaitMilliseconds, cMaxChunkWaitMilliseconds);
}

int64_t UploadManager::ParseReplyValue(const char* value, Reply& reply) {
  reply = Reply();
  const size_t prefix = std::strlen(cSuccessPrefix);
  if (value == nullptr || std::strlen(value) < prefix ||
      !Ascii::EqualIgnoringCase(ConstData(value, prefix), ConstData(cSuccessPrefix, prefix)))
    return cResultNoSuccess;
  const char* p = value + prefix;
  // "Success=200,50000,65536" gives the next offset 200, the rate 50000 and the largest chunk
  // 65536. If the text ends early, the comma test fails on the terminating zero and returns, so p
  // is not read beyond it.
  reply.nextOffset = ReadDecimal(p);
  if (*p++ != ',') return cResultNoRate;
  reply.rate = ReadDecimal(p);
  if (*p++ != ',') return cResultNoLargestChunk;
  reply.largestChunk = static_cast<uint32_t>(std::min<uint64_t>(ReadDecimal(p), UINT32_MAX));
  return 0;
}

bool UploadManager::ParseResult(int rc, int httpStatus, const char* result, const char*) {
  if (rc != 0) {
    // Either sign of a transfer code is stored as negative, which keeps failures distinct from
    // offsets.
    lastResult = rc < 0 ? int64_t(rc) : -int64_t(rc);
    return false;
  }
  if (httpStatus != 200) {
    // An answer without a status would otherwise read as 0, the result of no failure.
    lastResult = httpStatus == 0 ? cResultNoSuccess : -std::abs(int64_t(httpStatus));
    return false;
  }
  Reply reply;
  if (const int64_t malformed = ParseReplyValue(result, reply)) {
    lastResult = malformed;
    return false;
  }
  const uint64_t next = reply.nextOffset;
  // A next offset past the end would make the next chunk read beyond the file.
  if (next > currentLength) {
    lastResult = cResultPastEnd;
    return false;
  }
  // The upload state changes only after every check has passed. The server's offset replaces the
  // local one even when it is lower or skips ahead.
  currentOffset = next;
  serverRate = reply.rate;
  serverLargestChunk = reply.largestChunk;
  lastResult = static_cast<int64_t>(std::min<uint64_t>(next, INT64_MAX));
  // This also ends an empty file, where both are 0, and a file the server already holds, after its
  // first chunk. The deletion uses currentIndex and so comes before the increment.
  if (next == currentLength) {
    FileUtilities::DeleteFile(fileList[currentIndex].Location());
    ++currentIndex;
    currentOffset = 0;
  }
  return true;
}
