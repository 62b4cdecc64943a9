// Loads the stand-in engine into a test process once, as a host does (the host's own
// entry first), from a private copy of the built library, and reaches the stand-in's
// own test entry points. A test program that includes this is given the built engine's
// path as STAND_IN_ENGINE.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"

namespace test_support {

// The engine's list entry, loading it on first use; null when it cannot be loaded.
inline const InspectorLibraryEntry* StandInEngine() {
  static const InspectorLibraryEntry* engine = []() -> const InspectorLibraryEntry* {
    std::string folder = std::filesystem::temp_directory_path().string() + "/vyr-engine-XXXXXX";
    if (!mkdtemp(&folder[0])) return nullptr;
    std::string library = folder + "/libEngine.so";
    std::error_code error;
    bool copied = std::filesystem::copy_file(STAND_IN_ENGINE, library, error) && chmod(library.c_str(), 0755) == 0;
    AddApplicationToModuleList();
    bool loaded = copied && RawInspectorEvaluator::LoadEngine(FileLocation(library.c_str()), "libEngine.so");
    std::filesystem::remove_all(folder, error);  // the loaded library stays mapped
    if (!loaded) return nullptr;
    const InspectorLibraryList& list = InspectorLibraryList::The();
    return &list[list.Count() - 1];
  }();
  return engine;
}

// One of the stand-in's test entry points, or null.
template <class Function>
Function StandInEntry(const char* name) {
  const InspectorLibraryEntry* engine = StandInEngine();
  return engine ? reinterpret_cast<Function>(dlsym(engine->handle, name)) : nullptr;
}

// What the stand-in received and gave for an expression since its last reset.
inline std::string StandInText(InspectorExpression* e) {
  auto text = StandInEntry<const char* (*)(InspectorExpression*)>("Stand_In_Expression_Text");
  return text ? text(e) : "(no engine)";
}
inline unsigned long StandInFetchCount(InspectorExpression* e) {
  auto count = StandInEntry<unsigned long (*)(InspectorExpression*)>("Stand_In_Fetch_Count");
  return count ? count(e) : ~0ul;
}
inline unsigned long StandInEndCount(InspectorExpression* e) {
  auto count = StandInEntry<unsigned long (*)(InspectorExpression*)>("Stand_In_End_Count");
  return count ? count(e) : ~0ul;
}
inline unsigned long StandInLiveExpressions() {
  auto count = StandInEntry<unsigned long (*)()>("Stand_In_Live_Expression_Count");
  return count ? count() : ~0ul;
}
inline InspectorExpression* StandInNewestExpression() {
  auto newest = StandInEntry<InspectorExpression* (*)()>("Stand_In_Newest_Expression");
  return newest ? newest() : nullptr;
}
inline unsigned long StandInCacheClears() {
  auto count = StandInEntry<unsigned long (*)()>("Stand_In_Cache_Clear_Count");
  return count ? count() : ~0ul;
}

// The fixture of tests that need the engine loaded.
class StandInEngineTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(StandInEngine(), nullptr) << "the stand-in engine did not load"; }
};

}  // namespace test_support
