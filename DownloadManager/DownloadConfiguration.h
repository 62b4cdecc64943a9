// DownloadConfiguration: where a job's files come from. It holds the relay that keeps the
// action's files (empty: none), the action's id there, and a cursor over the sources of
// the file being fetched. Each job gets its own copy, so the job's thread never shares it.
#pragma once

#include <atomic>
#include <cstdint>

#include "DownloadManager/DownloadList.h"
#include "Platform/Universe/Basics/Stringy.h"

class DownloadConfiguration {
public:
  DownloadConfiguration() = default;

  // Names the relay and the action's id there, and goes back to single-source mode.
  void SetMirrorUrl(const Stringy& relayUrl, unsigned long actionId);
  void SetCheckHash(bool on) { checkHash = on; }
  void SetDirect(bool on) { direct = on; }
  void SetSingleSource(bool on) { singleSource = on; }
  // Starts the sources afresh, for the next file.
  void ResetSourceList() { sourceCursor = 0; }

  // The next URL to try for the file at index (its list position plus one); false once
  // the sources are used up. Single-source mode gives one URL: the relay's for the action
  // and index when a relay is named, else the file's own. Multi-source mode tries the
  // relay by hash (when hashes are checked and the value is neither empty nor "null"), the
  // relay by action and index, then the file's own URL when direct downloads are on.
  bool GetNextSource(Stringy& url, unsigned long index, const DownloadFileInfo& file, const Stringy& hashValue,
                     const Stringy& hashType);

  // A process-wide flag kept for callers; no download consults it.
  static void SetUseUrlMoniker(bool on) { useUrlMoniker = on; }
  static bool GetUseUrlMoniker() { return useUrlMoniker; }

  bool GetSingleSource() const { return singleSource; }
  const Stringy& GetRelayUrl() const { return relayUrl; }
  uint32_t GetActionId() const { return actionId; }
  bool GetCheckHash() const { return checkHash; }
  bool GetDirect() const { return direct; }

private:
  // The cursor's places in multi-source mode: each is the source tried next.
  enum : uint32_t { cByHash = 0, cByIndex = 1, cOwnUrl = 2, cExhausted = 3 };

  Stringy ByIndex(unsigned long index) const;

  bool singleSource = true;
  Stringy relayUrl;
  uint32_t actionId = 0;
  uint32_t sourceCursor = 0;
  bool checkHash = false;
  bool direct = false;

  static std::atomic<bool> useUrlMoniker;
};
