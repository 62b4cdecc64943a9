// Whole question files and single expressions, each with an EvalContext of its own.
#pragma once

#include "Platform/Universe/Basics/Stringy.h"
#include "query-tools/QueryTools/EvalContext.h"

enum eProgressAction { eProgressStep = 1, eProgressStart = 3 };

// Told how far a run is; true asks it to stop.
using ProgressFunction = bool (*)(void* user, const char* text, eProgressAction action, int done, int total);

constexpr unsigned cEvaluateFileChunkBytes = 1024;

// Answers the question file `input` into `output`, lines ended by CR LF, with the site
// map list built anew. The output replaces any file of that name only once it is written
// (so a failed run leaves it as it was), and a stop asked for after the start leaves it
// as far as written; a stop asked for at the start makes no output. False after a stop;
// a missing input throws the file layer's exception.
bool evaluateFile(const char* input, const char* output, bool errors, bool timing, bool answers,
                  ProgressFunction progress, void* user, EvalContext::SettingLookUp getSetting,
                  EvalContext::NextSettingLookUp getNextSetting);

// Appends every value of the expression (in parentheses, as strings) to out, with
// nothing between them; false, with out unchanged, when it does not parse or any step
// fails.
bool EvaluateString(const char* text, unsigned long length, Stringy& out, EvalContext::SettingLookUp getSetting,
                    EvalContext::NextSettingLookUp getNextSetting);
