// GuardReceiver: evaluates the relevance of a message, a masthead or an action. Its
// clauses are joined into one engine expression, each in parentheses, joined by "and"
// with no blanks: "(a)and(b)". The expression is made for the given context with the
// receiver and deleted with it; the context is borrowed. A fault in the text only makes
// the guard not relevant; while testing, an interruption (InspectorInterruption) passes
// to the caller and any other failure keeps the result. When the context has an
// interrupter port, the first clause starts its too-soon timer, so the engine's first
// look for an interruption comes one interval into the evaluation.
#pragma once

#include "Platform/GuardReceiver/GuardReceiverBase.h"

class InspectorInterrupterPort;

class GuardReceiver : public GuardReceiverBase {
public:
  explicit GuardReceiver(InspectorContext* context);
  ~GuardReceiver() override;
  GuardReceiver(const GuardReceiver&) = delete;
  GuardReceiver& operator=(const GuardReceiver&) = delete;

  // Opens a clause: "(" for the first, "and(" for each later one.
  void Start() override;
  void Receive(ConstData text) override;
  void ReceiveEnd() override;
  // Empties the expression for new clauses; the result is not relevant until tested.
  void Reset() override;
  // Relevant when no clause was given, when the expression has no value, or when the
  // first byte of every value (coerced to "boolean") is non-zero.
  void Test() override;
  bool Relevant() override { return result.relevant; }
  // Keeps the previous result, marked unchanged, when the engine says it still holds.
  virtual void Test(const GuardResult& previous);

  const GuardResult& Result() const { return result; }

private:
  void CloseExpression();
  bool SeemsUnchanged(InspectionFingerprint fingerprint);

  InspectorExpression* expression;
  InspectorInterrupterPort* interrupter;  // null for a context without one
  GuardResult result;
  bool ok = true;  // no engine call on the text has failed
  bool started = false;
  bool closed = false;
};
