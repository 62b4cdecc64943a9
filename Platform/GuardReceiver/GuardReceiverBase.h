// GuardReceiverBase: a DataReceiver that takes relevance clauses as byte streams (each
// clause one Start ... ReceiveEnd) and can say whether they hold. The base forms do
// nothing and answer relevant, for callers that need no relevance test.
#pragma once

#include "Platform/Universe/Receivers/DataReceiver.h"

class GuardReceiverBase : public DataReceiver {
public:
  virtual void Reset() {}
  virtual void Test() {}
  virtual bool Relevant() { return true; }
};
