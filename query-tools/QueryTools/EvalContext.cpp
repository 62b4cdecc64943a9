#include "query-tools/QueryTools/EvalContext.h"

#include <cstdlib>
#include <cstring>

#include "Platform/RelevanceEvaluation/InspectorCallbacks.h"
#include "Platform/RelevanceEvaluation/InspectorStoragePath.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Foundation/SystemUtilities.h"

namespace {

// The computer's name in memory of the engine's.
bool DomainName(char** out, char* (*allocate)(unsigned long)) {
  if (out == nullptr || allocate == nullptr) return false;
  char* name = nullptr;
  if (!GetDnsDomainName(&name, [](size_t bytes) { return std::malloc(bytes); }) || name == nullptr) return false;
  size_t bytes = std::strlen(name) + 1;
  char* copy = allocate(bytes);
  if (copy) std::memcpy(copy, name, bytes);
  std::free(name);
  *out = copy;
  return copy != nullptr;
}

}  // namespace

EvalContext::EvalContext(SettingLookUp getSetting, NextSettingLookUp getNextSetting) {
  GetExecutableLocation = StoragePath::GetExecutableLocation;
  GetGlobalLocation = StoragePath::GetGlobalLocation;
  GetLibLocation = StoragePath::GetLibLocation;
  GetInspectLocation = StoragePath::GetInspectLocation;
  InspectorSiteAdviceLocation = InspectorStoragePath::InspectorSiteAdviceLocation;
  InspectorSiteDataLocation = InspectorStoragePath::InspectorSiteDataLocation;
  InspectorProfileLocation = InspectorStoragePath::InspectorProfileLocation;
  InspectorProfileFileLocation = InspectorStoragePath::InspectorProfileFileLocation;
  InspectorSettings = InspectorStoragePath::InspectorSettings;

  GetSiteMapList = SiteMapHolder::GetSiteMapList;
  GetCurrentSiteMap = SiteMapHolder::GetCurrentSiteMap;
  GetSiteMapInstance = SiteMapHolder::GetSiteMapInstance;

  GetInspectorProcessName = ::GetInspectorProcessName;
  GetInspectorProcessByName = ::GetInspectorProcessByName;
  GetInspectorProcessActive = ::GetInspectorProcessActive;
  GetInspectorProcessActiveByName = ::GetInspectorProcessActiveByName;
  GetProcessTableChangeCount = ::GetProcessTableChangeCount;

  FindInspectorLibraryByName = ::FindInspectorLibraryByName;
  GetInspectorLibraryByIndex = ::GetInspectorLibraryByIndex;

  GetSettingData = getSetting;
  GetNextSettingData = getNextSetting;

  GetDnsDomainName = DomainName;
}
