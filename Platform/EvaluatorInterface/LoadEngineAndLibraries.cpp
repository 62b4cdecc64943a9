/*
 * Brings up the engine and then the inspector libraries, comparing version ranges before dlopen
 * can run any library's initialisers. The engine goes first because its language range is the
 * measure for each inspector, and because its failure ends the whole load. LoadInspector reports
 * its own problems and returns nothing, so a rejected library does not stop the loop over the
 * folder.
 */
#include "Platform/EvaluatorInterface/LoadEngineAndLibraries.h"

#include <dlfcn.h>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/LibraryFile.h"
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Foundation/VerRange.h"

namespace {

const char cMissingEngine[] = "Cannot locate 'libEngine'.\n\nPlease verify correct installation of Vantir.";
const char cInvalidEngine[] = "Invalid 'Engine shared library'.\n\nPlease verify correct installation of Vantir.";
const char cCorruptEngine[] = "Corrupt or incompatible 'libEngine'\n\nPlease verify correct installation of Vantir.";

void Tell(void (*message)(const char*), const Stringy& text) {
  if (message) message(text.GetText());
}

void LoadInspector(const FileLocation& location, const VerRange& engineLanguage, void (*message)(const char*)) {
  const Stringy quoted = Stringy("'") + location.FullPathName() + "'";
  LibraryFile file;
  VerRange context, language, host;
  Stringy moduleName;
  if (!file.OpenInspector(location, context, language, moduleName)) {
    Tell(message, quoted + "\nis not a valid Inspector Library.");
    return;
  }
  if (!language.Overlaps(engineLanguage)) {
    Tell(message, quoted + "\nis not compatible with this version of engine.dll.");
    return;
  }
  // The host's range is 17-17, so a library stating 16-18 fits and one stating 14-16 does not. A
  // host range that cannot be parsed is treated as a mismatch.
  if (!VerRange::TextToVerRange(cHostContextRange, host) || !host.Overlaps(context)) {
    Tell(message, Stringy("The Inspector Library\n") + quoted + "\nis not compatible with this application.");
    return;
  }
  InspectorLibraryList& list = InspectorLibraryList::The();
  // Checked before dlopen, so a second library of the same module name is never opened; the first
  // in folder order wins.
  if (list.Find(moduleName) != nullptr) return;
  // RTLD_NOW resolves every function at once, so a missing symbol fails here and not in the middle
  // of an evaluation.
  void* handle = dlopen(file.LoadPath(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    Stringy text = Stringy("Failed to load inspector library ") + quoted + " (" + file.LoaderMessage(dlerror()) + ")";
    Tell(message, text);
    return;
  }
  // Comes after the successful dlopen; on the earlier returns the descriptor is closed with the
  // local file object.
  file.KeepForProcess();
  list.Append(handle, moduleName, location);
}

}  // namespace

bool LoadEngineAndLibraries(void (*message)(const char*)) {
  const FileLocation& engine = StoragePath::GetEngineLocation();
  FileItem item;
  // Tested separately so that an absent engine gets a different message from one that is present
  // but unfit.
  if (!item.TryToGet(engine)) {
    Tell(message, cMissingEngine);
    return false;
  }

  LibraryFile file;
  VerRange evaluator, language, host;
  Stringy moduleName;
  if (!file.Open(engine, 1) || !VerRange::GetVersionRanges(file.LoadPath(), "EvaluatorRange", evaluator,
                                                           "LanguageRegistrationRange", language, moduleName)) {
    Tell(message, cInvalidEngine);
    return false;
  }
  if (!VerRange::TextToVerRange(cHostEvaluatorRange, host) || !host.Overlaps(evaluator)) {
    Tell(message, cInvalidEngine);
    return false;
  }
  // False also covers an engine that opens but lacks an entry point.
  if (!RawInspectorEvaluator::LoadEngine(engine, moduleName)) {
    Tell(message, cCorruptEngine);
    return false;
  }

  for (TypedFileLoop loop(StoragePath::GetInspectLocation(), AdviceFileTypes::Inspector()); loop.Unfinished(); ++loop) {
    // Subfolders are passed over. The range handed on is the engine's, read above.
    if (loop.Item().IsFile()) LoadInspector(loop.Current(), language, message);
  }
  return true;
}
