// RawInspectorEvaluator: the engine's thirteen entry points, one static pointer each,
// named after the entry point; all null until LoadEngine succeeds. Nothing else loads
// the engine; every engine call of the host goes through these.
#pragma once

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"

class RawInspectorEvaluator {
public:
  static CreateNewInspectorExpressionEntry Create_New_Inspector_Expression;
  static DeleteInspectorExpressionEntry Delete_Inspector_Expression;
  static AddTextToInspectorExpressionEntry Add_Text_To_Inspector_Expression;
  static EndTextOfInspectorExpressionEntry End_Text_Of_Inspector_Expression;
  static CoerceInspectorExpressionEntry Coerce_Inspector_Expression;
  static ValueOfInspectorExpressionEntry First_Value_Of_Inspector_Expression;
  static ValueOfInspectorExpressionEntry Next_Value_Of_Inspector_Expression;
  static ValueOfInspectorExpressionWithFingerprintEntry First_Value_Of_Inspector_Expression_With_Fingerprint;
  static ValueOfInspectorExpressionWithFingerprintEntry Next_Value_Of_Inspector_Expression_With_Fingerprint;
  static InspectorExpressionSeemsUnchangedEntry Inspector_Expression_Seems_Unchanged;
  static ResetInspectorExpressionEntry Reset_Inspector_Expression;
  static ClearInspectorCachesEntry Clear_Inspector_Caches;
  static IsInspectorExpressionPluralEntry Is_Inspector_Expression_Plural;

  // Opens the engine (checked as LibraryFile checks it, with its folder) with RTLD_NOW |
  // RTLD_GLOBAL, looks up every entry point and appends {handle, moduleName, engine} to
  // the library list. An engine missing any entry point is closed again and every
  // pointer is left null, so no call can reach an unmapped library. A refused file or a
  // dlopen failure writes "dlopen error: '...'" to standard error.
  static bool LoadEngine(const FileLocation& engine, const Stringy& moduleName);
};
