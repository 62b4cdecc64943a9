#include "query-tools/QueryTools/EvalContext.h"

#include "Platform/RelevanceEvaluation/InspectorCallbacks.h"
#include "Platform/RelevanceEvaluation/InspectorStoragePath.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Configuration/StoragePath.h"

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

  FillProcessCallbacks(*this);
  FillLibraryCallbacks(*this);

  GetSettingData = getSetting;
  GetNextSettingData = getNextSetting;

  GetDnsDomainName = GetInspectorDnsDomainName;
}
