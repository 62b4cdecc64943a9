// The guard receivers whose callers evaluate the expression themselves: kvoGuardReceiver
// for question lines, StringGuardReceiver for relevance substitution and
// BoolGuardReceiver for boolean evaluation. They build the expression as GuardReceiver
// does ("(a)and(b)") but do not coerce it, and every failure of the text sets ok false
// and passes on to the caller, which turns it into a message or a false result. Each
// owns its expression, made for the borrowed context; making one refreshes the time
// zone and clears the engine's caches, and the last two also begin a new pass over the
// process table. Like GuardReceiver, the first clause starts the too-soon timer of the
// context's interrupter port, when it has one. ExpressionGuard holds what the three
// share; it adds no virtual slot.
#pragma once

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Receivers/DataReceiver.h"

class InspectorInterrupterPort;

class ExpressionGuard : public DataReceiver {
public:
  ~ExpressionGuard() override;
  ExpressionGuard(const ExpressionGuard&) = delete;
  ExpressionGuard& operator=(const ExpressionGuard&) = delete;

  // Opens a clause: "(" for the first, "and(" for each later one.
  void Start() override;
  void Receive(ConstData text) override;
  void ReceiveEnd() override;

  // Empties the expression (an engine failure here is swallowed).
  void Reset();
  // Ends the text once, when a clause was started and nothing has failed.
  void CloseExpression();
  // Whether the engine says the result with this fingerprint still holds; false unless
  // a clause was started and nothing failed. Only an interruption passes on.
  bool SeemsUnchanged(InspectionFingerprint fingerprint);

  bool Ok() const { return ok; }
  bool Started() const { return started; }
  InspectorExpression* Expression() const { return expression; }

protected:
  ExpressionGuard(InspectorContext* context, bool beginProcessLoop);

private:
  InspectorInterrupterPort* interrupter;  // null for a context without one
  bool ok = true;
  bool started = false;
  bool closed = false;
  InspectorExpression* expression;
};

class kvoGuardReceiver : public ExpressionGuard {
public:
  explicit kvoGuardReceiver(InspectorContext* context) : ExpressionGuard(context, false) {}
};

class StringGuardReceiver : public ExpressionGuard {
public:
  explicit StringGuardReceiver(InspectorContext* context) : ExpressionGuard(context, true) {}
};

class BoolGuardReceiver : public ExpressionGuard {
public:
  explicit BoolGuardReceiver(InspectorContext* context) : ExpressionGuard(context, true) {}
};
