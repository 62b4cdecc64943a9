/*
 * Matches a list of reported processes against two fixed lists of program names. AddEntry marks a
 * process as seen, RefreshTable turns those marks into the active state, and the queries read that
 * state. Process entries stay in the list after they go inactive, so an index keeps its meaning
 * until ReleaseAll. TrickleProcessActive also stores its findings in the trickle entries, which
 * Trickle then reads.
 */
#include "Platform/System/ProcessTable.h"

#include <cstring>

#include "Platform/Universe/Basics/Ascii.h"

namespace {

ProcessTable* theTable = nullptr;

const char* const cConflictPrograms[] = {"defrag.exe", "scandskw.exe"};

struct TrickleProgram {
  const char* name;
  const char* companionFile;
};

const TrickleProgram cTricklePrograms[] = {
    {"McShield.exe", ""},
    {"Vshwin32.exe", "Avconsol.ini"},
    {"navwnt.exe", "ACTIVITY.LOG"},
    {"navw32.exe", "ACTIVITY.LOG"},
    {"vs95nt.exe", ""},
    {"NAVAPW32.EXE", ""},
    {"vettray.exe", ""},
    {"vet98.exe", ""},
    {"alertsvc.exe", ""},
    {"AVGCC32.EXE", ""},
    {"navapsvc.exe", ""},
    {"rtvscan.exe", ""},
    {"vpexrt.exe", ""},
    {"vptray.exe", ""},
    {"windbkgd.exe", ""},
};

}  // namespace

void ProcessTable::TrickleProcessEntry::SetProcessActive(const char* processName) {
  active = true;
  activeName = processName;
}

void ProcessTable::TrickleProcessEntry::SetProcessInActive() {
  active = false;
  activeName = "";
}

ProcessTable::ProcessTable() {
  for (const char* name : cConflictPrograms) {
    ProcessEntry& entry = conflicts.Allocate();
    entry.name = name;
    // These flags do not say that the program runs: HighPriorityProcessActive tests the flags of
    // the process entries, and RefreshTable leaves the conflict entries alone.
    entry.active = entry.seen = true;
  }
  for (const TrickleProgram& program : cTricklePrograms) trickles.Allocate(program.name, program.companionFile);
}

ProcessTable& ProcessTable::TheProcessTable() {
  if (theTable == nullptr) theTable = new ProcessTable;
  return *theTable;
}

// References to the table and name pointers returned by its queries must not be used after this.
void ProcessTable::ReleaseAll() {
  delete theTable;
  theTable = nullptr;
}

void ProcessTable::AddEntry(unsigned processId, const char* name) {
  // The longest name kept has 1023 bytes, so with its terminator it fits the cMaxNameLength
  // buffers that the copying queries fill with strcpy.
  if (name == nullptr || *name == 0 || std::strlen(name) >= cMaxNameLength) return;
  for (unsigned long i = 0; i < processes.Count(); ++i) {
    ProcessEntry& entry = processes[i];
    // Names are compared exactly here, case included. Two processes with the same path share one
    // entry, which keeps the id reported last.
    if (std::strcmp(entry.name.GetText(), name) == 0) {
      // The active flag is left alone, so a returning process counts as active, and as a change,
      // only at the next RefreshTable.
      entry.seen = true;
      entry.processId = processId;
      return;
    }
  }
  ProcessEntry& entry = processes.Allocate();
  entry.name = name;
  entry.processId = processId;
  entry.active = entry.seen = true;
}

// Report all running processes through AddEntry before each call: a second refresh with no reports
// in between turns every entry inactive. The change count rises once per entry that changed state
// and once more for new entries, however many: one process gone and two new ones add 2.
bool ProcessTable::RefreshTable() {
  // An entry stays active only when AddEntry reported it since the last refresh; its
  // mark is then cleared for the next round.
  bool changed = false;
  for (unsigned long i = 0; i < processes.Count(); ++i) {
    ProcessEntry& entry = processes[i];
    if (entry.active != entry.seen) {
      entry.active = entry.seen;
      ++changeCount;
      changed = true;
    }
    entry.seen = false;
  }
  // New entries arrive active, so they show only as a change of the count.
  if (processes.Count() != refreshedCount) {
    refreshedCount = processes.Count();
    ++changeCount;
    changed = true;
  }
  return changed;
}

void ProcessTable::RefreshWhenEmpty() {
  // With entries present, the state of the last refresh is used as it is. Refreshing an empty list
  // changes neither the change count nor any mark.
  if (processes.IsEmpty()) RefreshTable();
}

bool ProcessTable::CompareFilename(const char* path, const char* name, unsigned length) const {
  if (path == nullptr || name == nullptr) return false;
  size_t pathLength = std::strlen(path);
  // The bound also keeps tail[-1] inside the path. For "vet98.exe" (9 bytes) a path needs 12:
  // "/bin/vet98.exe" has 14, so the tail starts at offset 5, just after a slash. The cast to
  // size_t keeps the sum from wrapping in 32 bits.
  if (pathLength < size_t(length) + 3) return false;
  const char* tail = path + pathLength - length;
  return tail[-1] == '/' && Ascii::EqualIgnoringCase(ConstData(tail, length), ConstData(name, length));
}

// The process list is the outer loop, so with several conflict programs running, the earliest
// active process decides which name is returned.
const char* ProcessTable::HighPriorityProcessActive() {
  RefreshWhenEmpty();
  for (unsigned long i = 0; i < processes.Count(); ++i) {
    const ProcessEntry& process = processes[i];
    if (!process.active) continue;
    for (unsigned long c = 0; c < conflicts.Count(); ++c) {
      const Stringy& name = conflicts[c].name;
      if (CompareFilename(process.name.GetText(), name.GetText(), static_cast<unsigned>(name.GetLength())))
        return name.GetText();
    }
  }
  return nullptr;
}

const char* ProcessTable::TrickleProcessActive() {
  RefreshWhenEmpty();
  const char* result = nullptr;
  for (unsigned long t = 0; t < trickles.Count(); ++t) {
    TrickleProcessEntry& trickle = trickles[t];
    const ProcessEntry* found = nullptr;
    for (unsigned long i = 0; i < processes.Count() && found == nullptr; ++i) {
      const ProcessEntry& process = processes[i];
      if (process.active && CompareFilename(process.name.GetText(), trickle.name.GetText(),
                                            static_cast<unsigned>(trickle.name.GetLength())))
        found = &process;
    }
    if (found != nullptr) {
      trickle.SetProcessActive(found->name.GetText());
      // The loop goes on after a hit because every entry's state has to be brought up to date. A
      // later hit replaces the name: with Vshwin32.exe and vptray.exe both running, the result is
      // "vptray.exe".
      result = trickle.name.GetText();
    } else {
      trickle.SetProcessInActive();
    }
  }
  return result;
}

// Does no search of its own; it reflects the latest TrickleProcessActive call and is false before
// the first one.
bool ProcessTable::Trickle() const {
  for (unsigned long t = 0; t < trickles.Count(); ++t)
    if (trickles[t].active) return true;
  return false;
}

bool ProcessTable::GetProcessName(unsigned index, char* out) {
  RefreshWhenEmpty();
  // The index counts inactive entries too; GetProcessActive tells them apart.
  if (out == nullptr || index >= processes.Count()) return false;
  std::strcpy(out, processes[index].name.GetText());
  return true;
}

bool ProcessTable::GetProcessActive(unsigned index) {
  RefreshWhenEmpty();
  return index < processes.Count() && processes[index].active;
}

// Copies the full path of the first match in list order; without a match the buffer is left
// untouched.
bool ProcessTable::FindByName(const char* name, unsigned length, bool activeOnly, char* out) {
  RefreshWhenEmpty();
  if (name == nullptr || out == nullptr) return false;
  for (unsigned long i = 0; i < processes.Count(); ++i) {
    const ProcessEntry& process = processes[i];
    if ((!activeOnly || process.active) && CompareFilename(process.name.GetText(), name, length)) {
      std::strcpy(out, process.name.GetText());
      return true;
    }
  }
  return false;
}

bool ProcessTable::GetProcessByName(const char* name, unsigned length, char* out) {
  return FindByName(name, length, false, out);
}

bool ProcessTable::GetProcessActiveByName(const char* name, unsigned length, char* out) {
  return FindByName(name, length, true, out);
}
