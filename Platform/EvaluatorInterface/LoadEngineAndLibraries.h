// LoadEngineAndLibraries: how the query tools find, check and open the engine and the
// inspector libraries of the library folder (StoragePath), appending each to the
// InspectorLibraryList after the host's own entry. Every problem is reported as one of
// the fixed messages through `message` (null reports nothing); nothing throws.
#pragma once

// The engine must be there, carry readable version ranges, fit the host's EvaluatorRange
// and load with every entry point: false, after its message, at the first that fails.
// Then each inspector library is checked and opened in folder order; one that fails is
// skipped after its message, and one whose module name is already listed is skipped
// silently. True once the engine is loaded.
bool LoadEngineAndLibraries(void (*message)(const char*));
