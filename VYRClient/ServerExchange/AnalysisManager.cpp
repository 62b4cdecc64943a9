#include "VYRClient/ServerExchange/AnalysisManager.h"

#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Notation/NotationCache.h"

bool AnalysisManager::GetCurrentAnalysisData(InspectorAnalysisData* out) {
  if (out == nullptr) return false;
  const AdviceList& list = AdviceList::TheAdviceList();
  if (list.currentIndex >= list.Count()) return false;
  // The engine called in: nothing may be thrown back through it.
  try {
    NotationReference notation(list[list.currentIndex]);
    out->dateAnalyzed = notation->dateAnalyzed.Microseconds();
    return true;
  } catch (...) {
    return false;
  }
}
