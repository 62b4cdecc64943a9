// Loads the engine and inspector libraries of the library folder named by its argument,
// as a query tool does, and prints what came of it: each message, the result, the
// library list, how many entry points are set and whether the engine file is still
// mapped. A process of its own for each case, as loading is once per process.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/LoadEngineAndLibraries.h"
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/Universe/Configuration/StoragePath.h"

namespace {

void Print(const char* text) {
  std::string escaped;
  for (const char* c = text; *c; ++c) escaped += *c == '\n' ? std::string("\\n") : std::string(1, *c);
  std::printf("message: %s\n", escaped.c_str());
}

unsigned SetPointers() {
  using R = RawInspectorEvaluator;
  const void* pointers[] = {
      reinterpret_cast<const void*>(R::Create_New_Inspector_Expression),
      reinterpret_cast<const void*>(R::Delete_Inspector_Expression),
      reinterpret_cast<const void*>(R::Add_Text_To_Inspector_Expression),
      reinterpret_cast<const void*>(R::End_Text_Of_Inspector_Expression),
      reinterpret_cast<const void*>(R::Coerce_Inspector_Expression),
      reinterpret_cast<const void*>(R::First_Value_Of_Inspector_Expression),
      reinterpret_cast<const void*>(R::Next_Value_Of_Inspector_Expression),
      reinterpret_cast<const void*>(R::First_Value_Of_Inspector_Expression_With_Fingerprint),
      reinterpret_cast<const void*>(R::Next_Value_Of_Inspector_Expression_With_Fingerprint),
      reinterpret_cast<const void*>(R::Inspector_Expression_Seems_Unchanged),
      reinterpret_cast<const void*>(R::Reset_Inspector_Expression),
      reinterpret_cast<const void*>(R::Clear_Inspector_Caches),
      reinterpret_cast<const void*>(R::Is_Inspector_Expression_Plural),
  };
  unsigned set = 0;
  for (const void* pointer : pointers) set += pointer != nullptr;
  return set;
}

bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  StoragePath::SetLibLocation(FileLocation(argv[1]));
  StoragePath::SetExecutableLocation(FileLocation("/probe/EngineLoadProbe"));
  AddApplicationToModuleList();
  bool loaded = LoadEngineAndLibraries(Print);
  std::printf("result: %s\n", loaded ? "true" : "false");
  const InspectorLibraryList& list = InspectorLibraryList::The();
  for (uint32_t i = 0; i < list.Count(); ++i)
    std::printf("entry: %s %s %s\n", list[i].name.GetText(), list[i].handle ? "open" : "none",
                list[i].location.FullPathName());
  std::printf("pointers: %u\n", SetPointers());
  std::printf("mapped: %s\n", Mapped(StoragePath::GetEngineLocation().FullPathName()) ? "yes" : "no");
  return 0;
}
