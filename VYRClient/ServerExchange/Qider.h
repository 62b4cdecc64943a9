// Question and answer lines. Qider picks lines of the form "Q" (or "q"), an identifier
// of at most 40 bytes, ":" and a relevance expression out of a line stream; QidAsker
// evaluates each question when the next non-empty line starts (or the input ends) and
// writes answer lines that carry the identifier: "12: value" for a singular result;
// "12m: " and then "12m: value" per value for a plural one; "12e: " (or "12me: ") and
// the engine's message for a failure; "12e: ..." for a value over the length limit; and
// "12e: None." for a singular result with no value. Bytes below 32, above 126 and "%"
// of a value are written as "%" and two lower-case hexadecimal digits. Other lines are
// dropped; a "Q" line without a colon reaches the output without its "Q". QidReceiver is
// the front that the output's owner feeds. The output and the context are borrowed.
// Nothing is thrown to the caller.
#pragma once

#include <cstdint>

#include "Platform/EvaluatorInterface/ExpressionMessageMaker.h"
#include "Platform/GuardReceiver/ExpressionGuard.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/Receivers/LineReceiver.h"
#include "Platform/Universe/Receivers/LineRouter.h"

// Writes the value's bytes, each byte below 32, above 126 or equal to "%" as "%" and two
// lower-case hexadecimal digits; question files write their values the same way.
void WriteEscapedValue(LineReceiver& output, ConstData value);

class QidAsker : public LineReceiver {
public:
  static constexpr unsigned cIdBytes = 40;

  QidAsker(LineReceiver& output, InspectorContext* context, unsigned long maxValueLength);

  void Reset();
  // The identifier's bytes, cut at cIdBytes.
  void SetId(ConstData id);

  // Opens the question's one clause.
  void Start(unsigned long) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long>) override {}
  // Evaluates the question and writes its answer lines.
  void ReceiveEnd(unsigned long) override;

private:
  // One line: the identifier, then the parts, then a line break.
  void WriteLine(ConstData kind, ConstData text = ConstData());

  kvoGuardReceiver guard;
  ExpressionMessageMaker messages;
  LineReceiver& output;
  unsigned char idStorage[cIdBytes];
  Buffer id;
  bool failed = false;
  uint32_t maxValueLength;
};

class Qider : public LineReceiver {
public:
  static constexpr unsigned cIdBytes = QidAsker::cIdBytes;

  Qider(LineReceiver& output, InspectorContext* context, unsigned long maxValueLength);
  Qider(const Qider&) = delete;
  Qider& operator=(const Qider&) = delete;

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

  const ByteSet& whiteSpace;
  void (Qider::*state)(ConstBuffer&) = &Qider::StartALine;
  unsigned char idStorage[cIdBytes];
  Buffer id;
  LineReceiver* current = &LineReceiver::ignore;
  LineReceiver& output;
  bool skipping = false;  // the identifier overflowed: the rest of the line is dropped
  QidAsker asker;
};

class QidReceiver : public LineRouter {
public:
  QidReceiver(LineReceiver& output, InspectorContext* context, unsigned long maxValueLength)
      : LineRouter(main), main(output, context, maxValueLength) {}

private:
  Qider main;
};
