#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"

#include "Platform/System/ProcessTable.h"

void InspectorSleepCallback(InspectorContext* context) {
  if (InspectorInterrupterPort* port = dynamic_cast<InspectorInterrupterPort*>(context)) port->Sleep(port->YieldTime());
}

void InspectorTrickleCallback(InspectorContext* context) {
  InspectorInterrupterPort* port = dynamic_cast<InspectorInterrupterPort*>(context);
  if (port && port->TrickleOn() && ProcessTable::TheProcessTable().Trickle()) port->Sleep(port->TrickleTime());
}
