/*
 * Adapts the agent's process table, library list, storage paths and site registry to the plain
 * function pointers the engine calls. The Fill functions put these pointers into the groups of a
 * context record, and the engine's later calls then go straight to the shared tables. The process
 * and library functions keep no state of their own.
 */
#include "Platform/RelevanceEvaluation/InspectorCallbacks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/RelevanceEvaluation/InspectorStoragePath.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/System/ProcessTable.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Foundation/SystemUtilities.h"

// The table's name calls are given no buffer size, so the build stops if the two sizes ever
// differ.
static_assert(cInspectorProcessNameBytes == ProcessTable::cMaxNameLength, "the engine's buffers fit the table's names");

bool GetInspectorProcessName(unsigned long index, char* out) {
  // The table takes 32-bit numbers. Without this test an index of 4294967296 would be cut to 0 and
  // answer for the wrong process.
  if (index > UINT32_MAX) return false;
  return ProcessTable::TheProcessTable().GetProcessName(static_cast<unsigned>(index), out);
}

bool GetInspectorProcessByName(const char* name, unsigned long length, char* out) {
  // The same guard for a length: 4294967297 would otherwise be cut to 1 and only the first byte of
  // the name be passed on.
  if (length > UINT32_MAX) return false;
  return ProcessTable::TheProcessTable().GetProcessByName(name, static_cast<unsigned>(length), out);
}

bool GetInspectorProcessActive(unsigned long index) {
  if (index > UINT32_MAX) return false;
  return ProcessTable::TheProcessTable().GetProcessActive(static_cast<unsigned>(index));
}

bool GetInspectorProcessActiveByName(const char* name, unsigned long length, char* out) {
  if (length > UINT32_MAX) return false;
  return ProcessTable::TheProcessTable().GetProcessActiveByName(name, static_cast<unsigned>(length), out);
}

unsigned long GetProcessTableChangeCount() { return ProcessTable::TheProcessTable().ChangeCount(); }

const InspectorLibraryEntry* FindInspectorLibraryByName(const char* name, unsigned long length) {
  // A null name is looked up as empty text, whatever length came with it.
  return InspectorLibraryList::The().Find(ConstData(name, name ? length : 0));
}

const InspectorLibraryEntry* GetInspectorLibraryByIndex(unsigned long index) {
  const InspectorLibraryList& list = InspectorLibraryList::The();
  // The unsigned index needs only this upper test; with three libraries, 2 is the last index that
  // gives an entry.
  return index < list.Count() ? &list[index] : nullptr;
}

// Works in two steps, because the name is first made with malloc and then copied into the engine's
// memory. The early returns leave *out untouched; once a name was found, *out is set, to null if
// the engine's allocator gave nothing.
bool GetInspectorDnsDomainName(char** out, char* (*allocate)(unsigned long)) {
  if (out == nullptr || allocate == nullptr) return false;
  char* name = nullptr;
  if (!GetDnsDomainName(&name, [](size_t bytes) { return std::malloc(bytes); }) || name == nullptr) return false;
  // One more byte for the terminating zero, which the copy takes along.
  size_t bytes = std::strlen(name) + 1;
  char* copy = allocate(bytes);
  if (copy) std::memcpy(copy, name, bytes);
  // Freed whether or not the copy was made; it came from the malloc handed in above, so free is
  // its match.
  std::free(name);
  *out = copy;
  return copy != nullptr;
}

void FillProcessCallbacks(InspectorProcessCallbacks& group) {
  group.GetInspectorProcessName = GetInspectorProcessName;
  group.GetInspectorProcessByName = GetInspectorProcessByName;
  group.GetInspectorProcessActive = GetInspectorProcessActive;
  group.GetInspectorProcessActiveByName = GetInspectorProcessActiveByName;
  group.GetProcessTableChangeCount = GetProcessTableChangeCount;
}

void FillLibraryCallbacks(InspectorLibraryCallbacks& group) {
  group.FindInspectorLibraryByName = FindInspectorLibraryByName;
  group.GetInspectorLibraryByIndex = GetInspectorLibraryByIndex;
}

void FillStorageCallbacks(InspectorStorageCallbacks& group) {
  group.GetExecutableLocation = StoragePath::GetExecutableLocation;
  group.GetGlobalLocation = StoragePath::GetGlobalLocation;
  group.GetLibLocation = StoragePath::GetLibLocation;
  group.GetInspectLocation = StoragePath::GetInspectLocation;
  group.InspectorSiteAdviceLocation = InspectorStoragePath::InspectorSiteAdviceLocation;
  group.InspectorSiteDataLocation = InspectorStoragePath::InspectorSiteDataLocation;
  group.InspectorProfileLocation = InspectorStoragePath::InspectorProfileLocation;
  group.InspectorProfileFileLocation = InspectorStoragePath::InspectorProfileFileLocation;
  group.InspectorSettings = InspectorStoragePath::InspectorSettings;
}

void FillSiteCallbacks(InspectorSiteCallbacks& group) {
  group.GetSiteMapList = SiteMapHolder::GetSiteMapList;
  group.GetCurrentSiteMap = SiteMapHolder::GetCurrentSiteMap;
  group.GetSiteMapInstance = SiteMapHolder::GetSiteMapInstance;
}
