// RelevanceSubstitution: evaluating relevance expressions for the agent's own use. A
// class of static functions that keeps nothing between calls; main thread only.
#pragma once

#include "Platform/Universe/Basics/Stringy.h"

class RelevanceSubstitution {
public:
  // Evaluates the text as one clause under the agent's engine context
  // (AdviceListReceiver::context) and appends every string value to out, with nothing
  // between them. False when the text does not parse or the engine fails on the way
  // (values appended before the failure stay), and when no engine is loaded. No value
  // appends nothing and still gives true.
  static bool EvaluateRelevanceAsString(const char* text, unsigned long length, Stringy& out);
};
