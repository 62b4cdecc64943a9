/*
 * Turns a stream of clause texts into one engine expression and keeps the outcome of evaluating
 * it. Start, Receive and ReceiveEnd append text; Test ends the text, coerces it and walks the
 * values; Reset makes the receiver ready for other clauses. The flag ok links them: after a failed
 * engine call on the text, further text is dropped and Test returns before evaluating.
 */
#include "Platform/GuardReceiver/GuardReceiver.h"

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"

using R = RawInspectorEvaluator;

GuardReceiver::GuardReceiver(InspectorContext* context)
    : expression(R::Create_New_Inspector_Expression(context)),
      interrupter(dynamic_cast<InspectorInterrupterPort*>(context)) {}

GuardReceiver::~GuardReceiver() { R::Delete_Inspector_Expression(expression); }

void GuardReceiver::Reset() {
  try {
    R::Reset_Inspector_Expression(expression);
  } catch (...) {
  }
  result = GuardResult();
  ok = true;
  started = false;
  closed = false;
}

void GuardReceiver::Start() {
  if (!started) {
    if (interrupter) interrupter->StartTooSoonTimer();
    started = true;
    Receive("(");
  } else {
    Receive("and(");
  }
}

void GuardReceiver::Receive(ConstData text) {
  if (!ok) return;
  try {
    R::Add_Text_To_Inspector_Expression(expression, reinterpret_cast<const char*>(text.Start()), text.Length());
  } catch (...) {
    ok = false;
  }
}

void GuardReceiver::ReceiveEnd() {
  if (ok) Receive(")");
}

void GuardReceiver::CloseExpression() {
  // Ending and coercing happen once between two calls of Reset, though both forms of Test come
  // through here and one may call the other.
  if (closed || !started || !ok) return;
  try {
    R::End_Text_Of_Inspector_Expression(expression);
    R::Coerce_Inspector_Expression(expression, "boolean", "boolean");
  } catch (...) {
    ok = false;
  }
  closed = true;
}

bool GuardReceiver::SeemsUnchanged(InspectionFingerprint fingerprint) {
  // {0, 1} is no result at all: there is nothing the engine could keep.
  if (!started || !ok || fingerprint == cNoFingerprint) return false;
  try {
    return R::Inspector_Expression_Seems_Unchanged(expression, fingerprint);
  } catch (const InspectorInterruption&) {
    throw;
  } catch (...) {
    // No answer counts as changed, so the caller evaluates in full.
    return false;
  }
}

void GuardReceiver::Test() {
  CloseExpression();
  if (!ok) return;
  if (!started) {
    // Without a fingerprint, a later test against this result cannot take the unchanged path.
    result = {true, false, cNoFingerprint};
    return;
  }
  try {
    InspectionFingerprint fingerprint = {0, 0};
    const InspectorValue* value = R::First_Value_Of_Inspector_Expression_With_Fingerprint(expression, &fingerprint);
    bool relevant = true;
    // Every value is fetched, so the fingerprint covers the whole result.
    for (; value; value = R::Next_Value_Of_Inspector_Expression_With_Fingerprint(expression, &fingerprint))
      if (value->length == 0 || value->data[0] == 0) relevant = false;
    // Stored only after the last value, so an exception on the way leaves the earlier result
    // whole.
    result = {relevant, false, fingerprint};
  } catch (const InspectorInterruption&) {
    throw;
  } catch (...) {
  }
}

void GuardReceiver::Test(const GuardResult& previous) {
  CloseExpression();
  if (SeemsUnchanged(previous.fingerprint)) {
    result = previous;
    result.unchanged = true;
  } else {
    Test();
  }
}
