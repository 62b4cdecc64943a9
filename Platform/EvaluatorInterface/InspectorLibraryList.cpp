/*
 * Keeps the process's record of opened libraries as entries of handle, name and location, which
 * are appended, searched by name and dropped from the end.
 */
#include "Platform/EvaluatorInterface/InspectorLibraryList.h"

#include "Platform/Universe/Configuration/StoragePath.h"

InspectorLibraryList& InspectorLibraryList::The() {
  static InspectorLibraryList list;
  return list;
}

InspectorLibraryEntry& InspectorLibraryList::Append(void* handle, const Stringy& name, const FileLocation& location) {
  InspectorLibraryEntry& entry = entries.Allocate();
  entry.handle = handle;
  entry.name = name;
  entry.location = location;
  return entry;
}

const InspectorLibraryEntry* InspectorLibraryList::Find(ConstData name) const {
  for (uint32_t i = 0; i < entries.Count(); ++i)
    if (ConstData(entries[i].name) == name) return &entries[i];
  return nullptr;
}

void InspectorLibraryList::ReleaseFrom(uint32_t index) {
  // Release takes a count: with 5 entries and index 2, the last 3 go. An index at or past the
  // count changes nothing.
  if (index < entries.Count()) entries.Release(entries.Count() - index);
}

void AddApplicationToModuleList() {
  InspectorLibraryList::The().Append(nullptr, cHostModuleName, StoragePath::GetExecutableLocation());
}
