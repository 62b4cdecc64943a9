// VantirContext: the agent's engine context record, the context of every evaluation the
// agent makes. It offers the callback groups whose providers the agent has: storage
// paths, sites, analysis, the interrupter port, the sleep and trickle hooks, processes,
// libraries, the system facts, the domain name, settings, the action manager's action
// records and the relay that relay selection chose last.
//
// As the interrupter, the context throttles the engine (a throttle sleep after each work
// period while the throttle switch is on) and lets it look for an interruption once per
// interval; the look throws ControlAction when a stop or a server command is waiting.
// Its sleeps are the control manager's interruptible ones. One instance, made during
// static initialisation, which makes itself AdviceListReceiver::context and
// Site::guardContext. Main thread only.
#pragma once

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"

class VantirContext : public InspectorContext,
                      public InspectorStorageCallbacks,
                      public InspectorSiteCallbacks,
                      public InspectorActionCallbacks,
                      public InspectorAnalysisCallbacks,
                      public InspectorInterrupterPort,
                      public InspectorHookCallbacks,
                      public InspectorProcessCallbacks,
                      public InspectorLibraryCallbacks,
                      public InspectorSystemCallbacks,
                      public InspectorDomainCallbacks,
                      public InspectorSettingCallbacks,
                      public InspectorRelayCallbacks {
public:
  static VantirContext& The();
  ~VantirContext() override;
  VantirContext(const VantirContext&) = delete;
  VantirContext& operator=(const VantirContext&) = delete;

  // False at once on a stop request. Otherwise, once a work period has passed, sleeps
  // the throttle sleep (throttle switch on) and starts a new period; true while less
  // than the interval has passed since the last interruption point.
  bool TooSoon() override;
  // An interruption point: the interval starts over, then ControlAction is thrown when
  // a stop or a command is waiting.
  void ThrowInterruptingEvent() override;
  // The control manager's interruptible sleep, the time it took added to SleepTime.
  void Sleep(unsigned long milliseconds) override;
  // The relay that relay selection chose last.
  const HostSelectorEntry& SelectedHostSelectorEntry() override;

private:
  VantirContext();
};
