// Question files. Questioner reads header-like lines, in which fields named "q" or
// "x-relevant-when" (any case) are relevance questions, and writes them out again with
// each question followed by its fresh answers: "Q: " and the expression, an "A: " line
// per value (bytes below 32, above 126 and "%" as "%" and two lower-case hex digits),
// "E: " and the engine's message for a failure, "T: " and the microseconds taken, and
// an empty line. Answer, error and timing lines of an earlier run ("a", "e", "t") are
// dropped; other fields lose the white space after their colon; other lines pass
// unchanged; a line starting with white space continues its field after one blank.
// QuestionAsker evaluates and writes; QuestionReceiver is the front the reader feeds.
// The output and the context are borrowed; no failure leaves them.
#pragma once

#include "Platform/EvaluatorInterface/ExpressionMessageMaker.h"
#include "Platform/GuardReceiver/ExpressionGuard.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/Receivers/LineReceiver.h"
#include "Platform/Universe/Receivers/LineRouter.h"
#include "Platform/Universe/Time/Stopwatch.h"

class QuestionAsker : public LineReceiver {
public:
  QuestionAsker(LineReceiver& output, InspectorContext* context, bool errors, bool timing, bool answers);

  void Reset();
  // Opens the question's clause (and starts the clock when timing).
  void Start(unsigned long) override;
  // The expression's bytes, echoed to the output after "Q: ".
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long>) override {}
  // Ends the question's line and writes its answers.
  void ReceiveEnd(unsigned long) override;

private:
  void WriteLine(ConstData kind, ConstData text);
  void WriteEmptyLine();

  kvoGuardReceiver guard;
  ExpressionMessageMaker messages;
  LineReceiver& output;
  Stopwatch stopwatch;
  bool failed = false;
  bool errors;
  bool timing;
  bool answers;
};

class Questioner : public LineReceiver {
public:
  static constexpr unsigned cNameBytes = 40;

  Questioner(LineReceiver& output, InspectorContext* context, bool errors, bool timing, bool answers);
  Questioner(const Questioner&) = delete;
  Questioner& operator=(const Questioner&) = delete;

  // The first line always starts a field.
  void Start(unsigned long) override;
  void Receive(ConstData bytes) override;
  void ReceiveLineBreak(Range<unsigned long> lineBreak) override;
  void ReceiveEnd(unsigned long position) override;

private:
  // Each consumes the next bytes of the current line and may choose the next state.
  void StartALine(ConstBuffer& bytes);
  void HandleFieldName(ConstBuffer& bytes);
  void EatWhiteSpace(ConstBuffer& bytes);
  void PassText(ConstBuffer& bytes);
  void Dispatch();

  const ByteSet& whiteSpace;
  void (Questioner::*state)(ConstBuffer&) = &Questioner::HandleFieldName;
  unsigned char nameStorage[cNameBytes];
  Buffer name;
  LineReceiver* current;
  LineReceiver& output;
  bool copying = false;  // the name overflowed: the line is copied as it is
  QuestionAsker asker;
};

class QuestionReceiver : public LineRouter {
public:
  QuestionReceiver(LineReceiver& output, InspectorContext* context, bool errors, bool timing, bool answers)
      : LineRouter(main), main(output, context, errors, timing, answers) {}

private:
  Questioner main;
};
