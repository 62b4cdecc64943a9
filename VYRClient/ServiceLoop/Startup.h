// Start-up and shut-down of the agent: Initialize brings a bare process to the state in
// which the service loop can run (the single-instance lock, the permission probe, the
// engine and the inspector libraries checked and loaded, the data folder, the
// revocation store, every site on disk, the master action site from its configured
// masthead), and Uninitialize takes it down again in a fixed order, safe after any
// partial start. Also the inspector-library loading that committing new modules reuses,
// the engine's system-data callback and the repair of an action interrupted by the last
// stop. Service-loop thread only.
#pragma once

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Foundation/VerRange.h"

class LibraryFile;
class PersistentX509RevocationStore;
struct EvaluationState;

// The engine's "LanguageRegistrationRange", read at start-up; the inspector libraries
// must overlap it.
extern VerRange EngineInspectorInterfaceRange;

// True when the service loop can run. Every failure returns false at once, after its
// trace event or debug line; what was taken so far stays for Uninitialize. The start-up
// report (AgentProcess.h) goes out either way.
bool Initialize();
// Releases, in order: the revocation store (written out), the active action, the
// changed sites (saved), background evaluation, the site maps, the process table, the
// registration manager (its clock shift stored) and, last, the single-instance lock;
// each step is safe when its object was never made. A process that does not hold the
// lock writes nothing and releases nothing.
void Uninitialize();

// The process's revocation store, made by Initialize and ended by Uninitialize; null
// outside that span.
PersistentX509RevocationStore* TheRevocationStore();

// Whether the library is a regular file whose version properties can be read, whose
// language range overlaps `range` and whose context range overlaps the host's; its
// module name goes to `moduleName`.
bool IsCompatibleInspector(const FileLocation& file, Stringy& moduleName, VerRange& range);
// The same, reading the version properties through `library`, which it opens after the
// owner and mode check (LibraryFile::OpenInspector); a file that fails that check is
// not read and is left closed. LoadInspectors then loads the library that was read.
bool IsCompatibleInspector(const FileLocation& file, Stringy& moduleName, VerRange& range, LibraryFile& library);
// Checks and opens every inspector library of the inspectors folder, in folder order;
// true when at least one was added to the library list. A library whose module name is
// not its file name, or is listed already, is skipped.
bool LoadInspectors(VerRange& range);
// Closes the inspector libraries, last first, and removes their entries; the host's and
// the engine's entries stay. Always true.
bool UnloadInspectors();
// The engine's system facts: false for null, else the pending restart and the action
// lock's controller.
bool GetInspectorSystemData(InspectorSystemData* data);
// An action that was running when the agent last stopped is set back to a resumable
// state: not stopped, status 0, its line saved, its last action time now and no
// scheduled start.
void ResetInterruptedAction(EvaluationState& state);
// Nothing to choose on this platform.
void SelectDownloadModule();

// For tests: no revocation store (the one held is written out) and no engine range.
void ResetStartupForTests();
