/*
 * Runs questions through chains of receivers. For a file, chunks go from the reader to LineMaker,
 * which passes lines to QuestionReceiver, whose output goes through FileWriterCloser into a staged
 * file. For a string, a guard receiver builds one expression whose values are then collected.
 */
#include "query-tools/QueryTools/EvaluateFile.h"

#include <climits>

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/GuardReceiver/ExpressionGuard.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "query-tools/QueryTools/FileWriterCloser.h"
#include "query-tools/QueryTools/Questioner.h"

using R = RawInspectorEvaluator;

namespace {

// The progress function takes int, so sizes beyond INT_MAX are reported as INT_MAX rather than
// wrapping.
int Clamped(uint64_t count) { return count > uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(count); }

}  // namespace

bool evaluateFile(const char* input, const char* output, bool errors, bool timing, bool answers,
                  ProgressFunction progress, void* user, EvalContext::SettingLookUp getSetting,
                  EvalContext::NextSettingLookUp getNextSetting) {
  SiteMapHolder::FindAll(false, nullptr, nullptr);
  EvalContext context(getSetting, getNextSetting);

  FileReadingPath in(MakeFileLocation(input));
  const uint64_t total = in.Length();
  // Asked before the staged file is made, so a stop here leaves nothing behind.
  if (progress && progress(user, "Evaluating Question Set", eProgressStart, 0, Clamped(total))) return false;

  StagedFile out(MakeFileLocation(output));
  FileWriterCloser writer(out.Path(), FileWriterCloser::crlf);
  QuestionReceiver questions(writer, &context, errors, timing, answers);
  LineMaker lines(questions);
  // The writer must be at the file's start before any question can send output to it.
  writer.Start(0);
  lines.Start();

  FileReader reader(in, 0);
  unsigned char chunk[cEvaluateFileChunkBytes];
  uint64_t chunks = 0;
  for (;;) {
    // Made anew each round over the same bytes, so WrittenLength counts this read alone; 0 means
    // the input has ended.
    Buffer buffer(chunk, sizeof chunk);
    reader >> buffer;
    if (buffer.WrittenLength() == 0) break;
    lines.Receive(buffer.Written());
    ++chunks;
    // Progress counts whole chunks: a 1500-byte file read in two pieces reports 1024, then 2048.
    if (progress && progress(user, nullptr, eProgressStep, Clamped(chunks * sizeof chunk), Clamped(total))) {
      out.Commit();
      return false;
    }
  }
  // Ends the last line, which may lack a line break, so this must come before the commit.
  lines.ReceiveEnd();
  out.Commit();
  return true;
}

bool EvaluateString(const char* text, unsigned long length, Stringy& out, EvalContext::SettingLookUp getSetting,
                    EvalContext::NextSettingLookUp getNextSetting) {
  EvalContext context(getSetting, getNextSetting);
  try {
    kvoGuardReceiver guard(&context);
    guard.Start();
    guard.Receive(ConstData(text, text ? length : 0));
    guard.ReceiveEnd();
    guard.CloseExpression();
    // Done before the first value is fetched, so the loop can append data and length as text.
    R::Coerce_Inspector_Expression(guard.Expression(), "string", "string");
    // Collected apart from out, so a failure midway through the values leaves the caller's text
    // unchanged.
    Stringy values;
    for (const InspectorValue* value = R::First_Value_Of_Inspector_Expression(guard.Expression()); value;
         value = R::Next_Value_Of_Inspector_Expression(guard.Expression()))
      values += ConstData(value->data, value->length);
    out += values;
    return true;
  } catch (...) {
    return false;
  }
}
