// AnalysisManager: what the engine asks about the analysis being evaluated.
#pragma once

#include "Platform/EvaluatorInterface/EngineBoundary.h"

class AnalysisManager {
public:
  // The analysis date of the message under evaluation (the advice list's current
  // index), as microseconds since 1970, zero when never analysed. False, with the
  // output left alone, between evaluations (no current message) or when its notation
  // cannot be read.
  static bool GetCurrentAnalysisData(InspectorAnalysisData* out);
};
