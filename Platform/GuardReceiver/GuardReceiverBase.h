// GuardReceiverBase: a DataReceiver that takes relevance clauses as byte streams (each
// clause one Start ... ReceiveEnd) and can say whether they hold. The base forms do
// nothing and answer relevant, for callers that need no relevance test. GuardResult is
// the outcome of one test.
#pragma once

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Receivers/DataReceiver.h"

struct GuardResult {
  bool relevant = false;
  bool unchanged = false;  // the previous result was kept
  InspectionFingerprint fingerprint = cNoFingerprint;
};

class GuardReceiverBase : public DataReceiver {
public:
  virtual void Reset() {}
  virtual void Test() {}
  virtual bool Relevant() { return true; }
};
