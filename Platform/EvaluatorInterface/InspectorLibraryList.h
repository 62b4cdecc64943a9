// InspectorLibraryList: the process-wide list of every opened library, the host itself
// first (no handle), then the engine, then the inspector libraries in the order they were
// opened. Built on first use and destroyed at process exit without closing any library;
// entries never move, so an entry's index and address stay valid while evaluations run
// (until the inspector entries are released for a reload).
// Main thread only, not locked.
#pragma once

#include <cstdint>

#include "ExtensibleArray.h"
#include "Platform/EvaluatorInterface/EngineBoundary.h"

class InspectorLibraryList {
public:
  static constexpr unsigned cInlineEntries = 2;  // the host and the engine

  static InspectorLibraryList& The();

  InspectorLibraryEntry& Append(void* handle, const Stringy& name, const FileLocation& location);
  uint32_t Count() const { return entries.Count(); }
  const InspectorLibraryEntry& operator[](unsigned long index) const { return entries[index]; }
  // The first entry whose name has exactly these bytes (an entry without a name has
  // none), or null.
  const InspectorLibraryEntry* Find(ConstData name) const;
  // Destroys the entries from `index` on (their libraries stay as they are); the ones
  // before it keep their places.
  void ReleaseFrom(uint32_t index);

  InspectorLibraryList(const InspectorLibraryList&) = delete;
  InspectorLibraryList& operator=(const InspectorLibraryList&) = delete;

private:
  InspectorLibraryList() = default;
  ExtensibleArray<InspectorLibraryEntry, cInlineEntries> entries;
};

// The host's own name among the libraries, and its version ranges.
constexpr const char* cHostModuleName = "HostApplication";
constexpr const char* cHostEvaluatorRange = "6-6";
constexpr const char* cHostContextRange = "17-17";

// Appends the host's own entry {no handle, "HostApplication", the executable}; called
// once at start-up, before the engine is loaded.
void AddApplicationToModuleList();
