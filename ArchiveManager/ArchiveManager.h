// ArchiveManager: sends the changed files of the configured file sets to the server.
// It builds an index of every file of the sets and an archive of the new or changed
// ones in "Archive/Next", hands the archive to the upload buffer under its SHA-1, and
// once the upload worker has sent it, makes the files sent the reference copies in
// "Archive/Last". All its state is in those folders and in client settings, so it is
// read back from the files after a restart. One process-wide object, main thread only.
#pragma once

#include <cstdint>

#include "ExtensibleArray.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Time/Instant.h"

// The archive manager asked for before the buffer directory was set.
VYR_EXCEPTION_CLASS(ArchiveManagerNotConfigured);
// A file set asked for at or past the end of the list.
VYR_EXCEPTION_CLASS(BadArchiveIndex);

// The file sets: every client setting "_VYRClient_ArchiveManager_FileSet-" + name (the
// prefix in any case) that has a value, in setting order.
class ArchiveSettingsList {
public:
  static constexpr unsigned cInlineSets = 16;
  static constexpr const char* cFileSetPrefix = "_VYRClient_ArchiveManager_FileSet-";

  struct SettingItem {
    Stringy name;  // the setting's name after the prefix, as stored
    Stringy value;
  };

  ArchiveSettingsList() { FillSettingArray(); }
  void FillSettingArray();
  unsigned long GetArchiveCount() const { return items.Count(); }
  // BadArchiveIndex at or past the count.
  const SettingItem& GetSettingItem(unsigned long index) const;

private:
  ExtensibleArray<SettingItem, cInlineSets> items;
};

// The usable set name: the name percent-decoded, when it then holds none of "/", "\",
// ":", "*", "?", '"', ">", "<", no "..", no NUL, is not empty and does not begin with
// "_". False for any other name.
bool SafeArchiveName(const Stringy& name, Stringy& decoded);

class ArchiveManager {
public:
  enum ArchiveState : uint32_t {
    e_buildingIndex = 0,
    e_buildingArchive = 1,
    e_built = 2,
    e_waitingForArchiveToGoOut = 3,
    e_uploaded = 4,
    e_waitingToMakeNextArchive = 5,
  };

  static constexpr const char* cOperatingModeSetting = "_VYRClient_ArchiveManager_OperatingMode";
  static constexpr const char* cIntervalSecondsSetting = "_VYRClient_ArchiveManager_IntervalSeconds";
  static constexpr const char* cSendAllSetting = "_VYRClient_ArchiveManager_SendAll";
  static constexpr const char* cMaxArchiveSizeSetting = "_VYRClient_ArchiveManager_MaxArchiveSize";
  static constexpr const char* cLastIntervalNumberSetting = "__VYRClient_ArchiveManager_LastIntervalNumber";
  static constexpr const char* cLastArchiveSetting = "__VYRClient_ArchiveManager_LastArchive";

  static constexpr uint32_t cModeOff = 0;
  static constexpr uint32_t cModePeriodic = 1;
  static constexpr uint32_t cModeManual = 2;
  static constexpr uint32_t cDefaultIntervalSeconds = 86400;    // seconds
  static constexpr uint32_t cDefaultMaxArchiveBytes = 1000000;  // bytes
  static constexpr int64_t cMinPassMicroseconds = 60000000;     // between two passes of DoWork

  static constexpr const char* cRootFolder = "Archive";
  static constexpr const char* cLastFolder = "Last";
  static constexpr const char* cNextFolder = "Next";
  static constexpr const char* cBufferSubfolder = "sha1";
  static constexpr const char* cIndexName = "Index.txt";
  static constexpr const char* cIndexTemporaryName = "Index.tmp";
  static constexpr const char* cArchiveName = "Archive.dat";
  static constexpr char cPlacingPrefix = '_';  // keeps the upload worker off a file being placed

  static constexpr const char* cNoComputerId = "No valid computer id";
  static constexpr const char* cNotManual = "Unable to archive now because ArchiveManager not in Manual Operating Mode";
  static constexpr const char* cStillQueued =
      "Unable to archive now because last archive is still in the UploadManager queue.";
  static constexpr const char* cBuildFailed = "Unable to archive now; failure while building archive.";
  static constexpr const char* cSubmitFailed = "Unable to archive now; failure while submitting archive.";

  // ArchiveManagerNotConfigured until SetBufferDirectory.
  static ArchiveManager& The();
  // The upload buffer directory; later calls are ignored.
  static void SetBufferDirectory(const FileLocation& directory);

  ArchiveManager(const ArchiveManager&) = delete;
  ArchiveManager& operator=(const ArchiveManager&) = delete;

  // One pass of the state machine.
  void DoWork(unsigned long computerId, long lastUploadResult, bool uploadPaused);
  // Builds and submits an archive at once: null, or the refusal or failure text.
  const char* ArchiveNow(unsigned long computerId);

  ArchiveState State() const { return state; }

  using Clock = Instant (*)();
  static void SetClockForTests(Clock clock);
  // Drops the object, the buffer directory, the time of the last pass and the clock.
  static void ResetForTests();

private:
  ArchiveManager();

  void ArchiveStateProbe();
  bool LastArchiveInBuffer() const;
  bool NewIntervalBegun(unsigned long computerId);
  void BuildArchive(unsigned long computerId);
  // False when it failed and cleared the archive.
  bool SubmitArchive();
  void Resolve();
  void ClearNext();
  void ClearAll();

  FileLocation root;
  FileLocation last;
  FileLocation next;
  ArchiveState state = e_waitingToMakeNextArchive;
};
