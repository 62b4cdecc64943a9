/*
 * Fills the callback groups inherited from the engine's interfaces through shared helpers, and
 * takes the two settings look-ups from its caller.
 */
#include "query-tools/QueryTools/EvalContext.h"

#include "Platform/RelevanceEvaluation/InspectorCallbacks.h"

EvalContext::EvalContext(SettingLookUp getSetting, NextSettingLookUp getNextSetting) {
  FillStorageCallbacks(*this);
  FillSiteCallbacks(*this);

  FillProcessCallbacks(*this);
  FillLibraryCallbacks(*this);

  GetSettingData = getSetting;
  GetNextSettingData = getNextSetting;

  GetDnsDomainName = GetInspectorDnsDomainName;
}
