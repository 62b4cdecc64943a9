/*
 * Loads the engine and fills the static pointers through which the host calls it. LoadEngine first
 * nulls them all, then opens the checked file, collects every address in a local array, and copies
 * the array to the pointers once it is complete. Callers therefore find either no entry points or
 * the full set after it returns. The library list receives the engine last, when the pointers are
 * ready.
 */
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"

#include <dlfcn.h>

#include <cstdio>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/LibraryFile.h"

// Null is a constant initialiser, so these pointers are already null before the constructor of any
// static object runs.
CreateNewInspectorExpressionEntry RawInspectorEvaluator::Create_New_Inspector_Expression = nullptr;
DeleteInspectorExpressionEntry RawInspectorEvaluator::Delete_Inspector_Expression = nullptr;
AddTextToInspectorExpressionEntry RawInspectorEvaluator::Add_Text_To_Inspector_Expression = nullptr;
EndTextOfInspectorExpressionEntry RawInspectorEvaluator::End_Text_Of_Inspector_Expression = nullptr;
CoerceInspectorExpressionEntry RawInspectorEvaluator::Coerce_Inspector_Expression = nullptr;
ValueOfInspectorExpressionEntry RawInspectorEvaluator::First_Value_Of_Inspector_Expression = nullptr;
ValueOfInspectorExpressionEntry RawInspectorEvaluator::Next_Value_Of_Inspector_Expression = nullptr;
ValueOfInspectorExpressionWithFingerprintEntry
    RawInspectorEvaluator::First_Value_Of_Inspector_Expression_With_Fingerprint = nullptr;
ValueOfInspectorExpressionWithFingerprintEntry
    RawInspectorEvaluator::Next_Value_Of_Inspector_Expression_With_Fingerprint = nullptr;
InspectorExpressionSeemsUnchangedEntry RawInspectorEvaluator::Inspector_Expression_Seems_Unchanged = nullptr;
ResetInspectorExpressionEntry RawInspectorEvaluator::Reset_Inspector_Expression = nullptr;
ClearInspectorCachesEntry RawInspectorEvaluator::Clear_Inspector_Caches = nullptr;
IsInspectorExpressionPluralEntry RawInspectorEvaluator::Is_Inspector_Expression_Plural = nullptr;

namespace {

// Each pointer with the entry point's name, in the order they are looked up.
template <class Entry>
void Store(void* found, Entry& pointer) {
  // dlsym yields an untyped address, and this cast cannot check it: the Entry type has to match
  // the signature the engine really exports.
  pointer = reinterpret_cast<Entry>(found);
}

// The indexes must follow the order of cEngineEntryPointNames. Swapping two of them would still
// compile, because Store accepts any pointer type, and calls would then reach the wrong function.
// Taking the array by reference makes the compiler refuse one of another length.
void StoreAll(void* const (&found)[cEngineEntryPointCount]) {
  using R = RawInspectorEvaluator;
  Store(found[0], R::Create_New_Inspector_Expression);
  Store(found[1], R::Delete_Inspector_Expression);
  Store(found[2], R::Add_Text_To_Inspector_Expression);
  Store(found[3], R::End_Text_Of_Inspector_Expression);
  Store(found[4], R::Coerce_Inspector_Expression);
  Store(found[5], R::First_Value_Of_Inspector_Expression);
  Store(found[6], R::Next_Value_Of_Inspector_Expression);
  Store(found[7], R::First_Value_Of_Inspector_Expression_With_Fingerprint);
  Store(found[8], R::Next_Value_Of_Inspector_Expression_With_Fingerprint);
  Store(found[9], R::Inspector_Expression_Seems_Unchanged);
  Store(found[10], R::Reset_Inspector_Expression);
  Store(found[11], R::Clear_Inspector_Caches);
  Store(found[12], R::Is_Inspector_Expression_Plural);
}

}  // namespace

bool RawInspectorEvaluator::LoadEngine(const FileLocation& engine, const Stringy& moduleName) {
  void* const none[cEngineEntryPointCount] = {};
  // Done before anything can fail, so each early return below leaves null pointers, even if an
  // earlier call had filled them.
  StoreAll(none);

  LibraryFile file;
  // The 1 asks for a check of the engine's own folder and none above it.
  if (!file.Open(engine, 1)) {
    std::fprintf(stderr,
                 "dlopen error: '%s: refused: not a full path to a regular file that it and its folder belong to "
                 "root or this user and no one else may write'\n",
                 engine.FullPathName());
    return false;
  }
  // RTLD_GLOBAL offers the engine's symbols to libraries opened later, which lets the inspector
  // libraries resolve against them.
  void* handle = dlopen(file.LoadPath(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "dlopen error: '%s'\n", file.LoaderMessage(dlerror()).GetText());
    return false;
  }
  file.KeepForProcess();

  void* found[cEngineEntryPointCount];
  for (unsigned i = 0; i < cEngineEntryPointCount; ++i) {
    found[i] = dlsym(handle, cEngineEntryPointNames[i]);
    if (found[i] == nullptr) {
      // The addresses found so far point into the library being closed; they are still in the
      // local array and are dropped with it.
      dlclose(handle);
      return false;
    }
  }
  StoreAll(found);
  InspectorLibraryList::The().Append(handle, moduleName, engine);
  return true;
}
