// ProcessTable: the process-wide table that tells evaluation scheduling and the
// engine's callbacks whether programs are running that the agent should yield to:
// "conflict" programs (evaluation holds back) and "trickle" programs (the engine is
// slowed down). It keeps the two fixed lists of program file names and the list of
// running processes, which a process source fills through AddEntry before each
// refresh. This platform has no process source, so nothing is ever found running;
// the lists and their bookkeeping stand all the same for the engine's callbacks.
// Used from the service-loop thread only; no locking.
#pragma once

#include <cstdint>

#include "ExtensibleArray.h"
#include "Platform/Universe/Basics/Stringy.h"

class ProcessTable {
public:
  static constexpr unsigned cMaxNameLength = 1024;  // bytes; longer process names are ignored

  struct ProcessEntry {
    Stringy name;  // a program file name, or a process's full path
    uint32_t processId = 0;
    bool active = false;  // the state published by the last refresh
    bool seen = false;    // reported by AddEntry since the last refresh
  };

  class TrickleProcessEntry {
  public:
    TrickleProcessEntry(const char* name, const char* companionFile) : name(name), companionFile(companionFile) {}
    void SetProcessActive(const char* processName);
    void SetProcessInActive();

    Stringy name;
    Stringy companionFile;  // a file name kept with the entry; may be empty
    Stringy activeName;     // the running process's path while active
    bool active = false;
  };

  static ProcessTable& TheProcessTable();
  // Destroys the table; the next TheProcessTable builds a new one.
  static void ReleaseAll();

  bool BeginLoop() { return RefreshTable(); }
  // Publishes what AddEntry reported since the last refresh; true when any entry
  // changed state or entries were added.
  bool RefreshTable();
  void RefreshConflictTable() {}
  void RefreshTrickleConflictTable() {}
  void AddEntry(unsigned processId, const char* name);

  // The name of a conflict program that is running, or null.
  const char* HighPriorityProcessActive();
  // Updates every trickle entry; the name of the last one found running, or null.
  const char* TrickleProcessActive();
  bool Trickle() const;

  // The copying queries write into the caller's buffer, which must have room for
  // cMaxNameLength bytes.
  bool GetProcessName(unsigned index, char* out);
  bool GetProcessActive(unsigned index);
  bool GetProcessByName(const char* name, unsigned length, char* out);
  bool GetProcessActiveByName(const char* name, unsigned length, char* out);

  // Whether the path's last component is the name (ignoring ASCII case), preceded by
  // "/" and at least two more bytes.
  bool CompareFilename(const char* path, const char* name, unsigned length) const;

  uint32_t ChangeCount() const { return changeCount; }
  uint32_t ProcessCount() const { return processes.Count(); }
  uint32_t TrickleCount() const { return trickles.Count(); }
  const TrickleProcessEntry& TrickleEntry(unsigned index) const { return trickles[index]; }

  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

private:
  ProcessTable();
  void RefreshWhenEmpty();
  bool FindByName(const char* name, unsigned length, bool activeOnly, char* out);

  uint32_t changeCount = 0;
  uint32_t refreshedCount = 0;  // running-process entries at the last refresh
  ExtensibleArray<ProcessEntry, 2> conflicts;
  ExtensibleArray<TrickleProcessEntry, 2> trickles;
  ExtensibleArray<ProcessEntry, 32> processes;
};
