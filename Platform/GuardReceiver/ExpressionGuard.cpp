/*
 * Feeds clauses as text into one engine expression and tracks its state in three flags. Start,
 * Receive and ReceiveEnd run once per clause, and CloseExpression then ends the text. After a
 * failed append or close, ok stays false and later text is silently dropped until Reset.
 */
#include "Platform/GuardReceiver/ExpressionGuard.h"

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"
#include "Platform/System/ProcessTable.h"
#include "Platform/Universe/Time/TimeZone.h"

using R = RawInspectorEvaluator;

ExpressionGuard::ExpressionGuard(InspectorContext* context, bool beginProcessLoop)
    : interrupter(dynamic_cast<InspectorInterrupterPort*>(context)),
      expression(R::Create_New_Inspector_Expression(context)) {
  RefreshTimeZoneInfo();
  R::Clear_Inspector_Caches(nullptr);
  if (beginProcessLoop) ProcessTable::TheProcessTable().BeginLoop();
}

ExpressionGuard::~ExpressionGuard() { R::Delete_Inspector_Expression(expression); }

void ExpressionGuard::Reset() {
  try {
    R::Reset_Inspector_Expression(expression);
  } catch (...) {
  }
  // Cleared even when the engine's reset threw, so the next clause opens with "(" again and
  // restarts the timer.
  ok = true;
  started = false;
  closed = false;
}

void ExpressionGuard::Start() {
  if (!started) {
    if (interrupter) interrupter->StartTooSoonTimer();
    // Set before the text is added, so a failing first "(" still counts as started.
    started = true;
    Receive("(");
  } else {
    Receive("and(");
  }
}

void ExpressionGuard::Receive(ConstData text) {
  if (!ok) return;
  try {
    R::Add_Text_To_Inspector_Expression(expression, reinterpret_cast<const char*>(text.Start()), text.Length());
  } catch (...) {
    ok = false;
    throw;
  }
}

void ExpressionGuard::ReceiveEnd() {
  if (ok) Receive(")");
}

void ExpressionGuard::CloseExpression() {
  if (closed || !started || !ok) return;
  try {
    R::End_Text_Of_Inspector_Expression(expression);
  } catch (...) {
    ok = false;
    throw;
  }
  closed = true;
}

bool ExpressionGuard::SeemsUnchanged(InspectionFingerprint fingerprint) {
  if (!started || !ok) return false;
  try {
    return R::Inspector_Expression_Seems_Unchanged(expression, fingerprint);
  } catch (const InspectorInterruption&) {
    throw;
  } catch (...) {
    // Other engine failures read as changed but leave ok as it was, unlike a failed append.
    return false;
  }
}
