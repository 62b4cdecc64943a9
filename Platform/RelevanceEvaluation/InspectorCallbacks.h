// The process, library and domain-name callbacks of the engine's context record. The
// process ones forward to the process table unchanged (an index or length beyond 32 bits
// finds nothing); their name buffers hold cInspectorProcessNameBytes bytes. The library
// ones look into the InspectorLibraryList.
#pragma once

#include "Platform/EvaluatorInterface/EngineBoundary.h"

bool GetInspectorProcessName(unsigned long index, char* out);
bool GetInspectorProcessByName(const char* name, unsigned long length, char* out);
bool GetInspectorProcessActive(unsigned long index);
bool GetInspectorProcessActiveByName(const char* name, unsigned long length, char* out);
unsigned long GetProcessTableChangeCount();

// The first library whose name has exactly these bytes, or null.
const InspectorLibraryEntry* FindInspectorLibraryByName(const char* name, unsigned long length);
// The library at the index (the host is 0), or null past the end.
const InspectorLibraryEntry* GetInspectorLibraryByIndex(unsigned long index);

// The computer's name, copied into memory from the engine's allocator; false when there
// is none or the engine gives no memory.
bool GetInspectorDnsDomainName(char** out, char* (*allocate)(unsigned long));

// Fills a context's storage-path group (the storage layout's locations and the
// inspector paths) and its site group (the site map registry's list, current site and
// change count).
void FillStorageCallbacks(InspectorStorageCallbacks& group);
void FillSiteCallbacks(InspectorSiteCallbacks& group);
// Fills a context's process and library groups with the callbacks above.
void FillProcessCallbacks(InspectorProcessCallbacks& group);
void FillLibraryCallbacks(InspectorLibraryCallbacks& group);
