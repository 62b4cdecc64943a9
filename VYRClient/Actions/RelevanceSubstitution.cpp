#include "VYRClient/Actions/RelevanceSubstitution.h"

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/GuardReceiver/ExpressionGuard.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"

using R = RawInspectorEvaluator;

bool RelevanceSubstitution::EvaluateRelevanceAsString(const char* text, unsigned long length, Stringy& out) {
  // Before the engine is loaded every entry point is null; there is nothing to ask.
  if (R::Create_New_Inspector_Expression == nullptr) return false;
  try {
    StringGuardReceiver guard(AdviceListReceiver::context);
    guard.Reset();
    guard.Start();
    guard.Receive(ConstData(text, length));
    guard.ReceiveEnd();
    if (!guard.Ok()) return false;
    guard.CloseExpression();
    R::Coerce_Inspector_Expression(guard.Expression(), "string", "string");
    for (const InspectorValue* value = R::First_Value_Of_Inspector_Expression(guard.Expression()); value;
         value = R::Next_Value_Of_Inspector_Expression(guard.Expression()))
      out += ConstData(value->data, value->length);
    return true;
  } catch (...) {
    return false;
  }
}
