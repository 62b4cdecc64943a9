// EvalContext: the query tools' engine context. It offers the storage-path, site,
// process, library, setting and domain-name groups; without an interrupter the engine is
// neither throttled nor interrupted. The settings look-ups are the caller's.
#pragma once

#include "Platform/EvaluatorInterface/EngineBoundary.h"

class EvalContext : public InspectorContext,
                    public InspectorStorageCallbacks,
                    public InspectorSiteCallbacks,
                    public InspectorProcessCallbacks,
                    public InspectorLibraryCallbacks,
                    public InspectorSettingCallbacks,
                    public InspectorDomainCallbacks {
public:
  using SettingLookUp = bool (*)(const char* path, InspectorSettingData&);
  using NextSettingLookUp = bool (*)(const char* prefix, int& cursor, InspectorSettingData&);

  EvalContext(SettingLookUp getSetting, NextSettingLookUp getNextSetting);
};
