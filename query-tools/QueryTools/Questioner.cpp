/*
 * Filters a question file piece by piece: a state function consumes part of a line and may pick
 * the next, while current says where the field's text goes, to the output, the asker or nowhere. A
 * question's text goes to both the guard and the output. Its answers wait until a later line
 * starts without white space or the input ends, since until then the question may continue.
 */
#include "query-tools/QueryTools/Questioner.h"

#include <cstring>

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/Universe/Basics/Ascii.h"
#include "VYRClient/ServerExchange/Qider.h"  // WriteEscapedValue

using R = RawInspectorEvaluator;

namespace {

const Range<unsigned long> cNoBreakBytes = {0, 0};

bool NameIs(ConstData name, const char* text) { return Ascii::EqualIgnoringCase(name, ConstData(text)); }

}  // namespace

QuestionAsker::QuestionAsker(LineReceiver& output, InspectorContext* context, bool errors, bool timing, bool answers)
    : guard(context), output(output), errors(errors), timing(timing), answers(answers) {}

void QuestionAsker::Reset() {
  failed = false;
  guard.Reset();
}

void QuestionAsker::Start(unsigned long) {
  Reset();
  if (timing) {
    stopwatch.Reset();
    stopwatch.Start();
  }
  try {
    guard.Start();
  } catch (...) {
    messages.HandleParsingException();
  }
}

void QuestionAsker::Receive(ConstData text) {
  try {
    guard.Receive(text);
  } catch (...) {
    messages.HandleParsingException();
  }
  // Echoed even when the guard has just thrown, so the question is written out whatever becomes of
  // its evaluation.
  output.Receive(text);
}

void QuestionAsker::WriteLine(ConstData kind, ConstData text) {
  output.Receive(kind);
  if (!text.IsEmpty()) output.Receive(text);
  output.ReceiveLineBreak(cNoBreakBytes);
}

void QuestionAsker::WriteEmptyLine() { output.ReceiveLineBreak(cNoBreakBytes); }

void QuestionAsker::ReceiveEnd(unsigned long) {
  // The asker ignores line breaks inside its field, so a question continued over several lines
  // gets its one break here.
  output.ReceiveLineBreak(cNoBreakBytes);
  try {
    guard.ReceiveEnd();
  } catch (...) {
    messages.HandleParsingException();
  }
  // Without answers, the error and timing switches have no effect.
  if (!answers) return;
  if (!guard.Ok()) {
    failed = true;
    if (errors) {
      WriteLine("E: ", messages.Message());
      WriteEmptyLine();
    }
    return;
  }

  try {
    guard.CloseExpression();
  } catch (...) {
    failed = true;
    messages.HandleParsingException();
  }
  if (!failed) {
    try {
      R::Coerce_Inspector_Expression(guard.Expression(), "string", "string");
    } catch (...) {
      failed = true;
      messages.HandleCoercionException();
    }
  }
  if (failed) {
    if (errors) {
      WriteLine("E: ", messages.Message());
      WriteEmptyLine();
    }
    return;
  }
  if (!guard.Started()) return;

  // An exception can come after some values were written: their "A: " lines stay, the error
  // follows, and the time and empty line are still added, unlike the earlier failures, which
  // return at once.
  try {
    for (const InspectorValue* value = R::First_Value_Of_Inspector_Expression(guard.Expression()); value;
         value = R::Next_Value_Of_Inspector_Expression(guard.Expression())) {
      output.Receive("A: ");
      WriteEscapedValue(output, ConstData(value->data, value->length));
      output.ReceiveLineBreak(cNoBreakBytes);
    }
  } catch (...) {
    failed = true;
    messages.HandleEvaluationException();
    if (errors) WriteLine("E: ", messages.Message());
  }
  if (timing) {
    // The clock has run since Start, so this includes parsing and writing the answers.
    Stringy microseconds(static_cast<long long>(stopwatch.ElapsedTime().Microseconds()));
    WriteLine("T: ", microseconds);
  }
  WriteEmptyLine();
}

Questioner::Questioner(LineReceiver& output, InspectorContext* context, bool errors, bool timing, bool answers)
    : whiteSpace(Ascii::LinearWhiteSpace()),
      name(nameStorage, sizeof nameStorage),
      current(&output),
      output(output),
      asker(output, context, errors, timing, answers) {}

void Questioner::Start(unsigned long) {
  name.Reset();
  copying = false;
  current = &output;
  state = &Questioner::HandleFieldName;
}

void Questioner::Receive(ConstData bytes) {
  ConstBuffer in(bytes);
  while (!in.AtEnd()) (this->*state)(in);
}

void Questioner::StartALine(ConstBuffer& bytes) {
  // Receive calls a state only while bytes are left, so there is one to peek at. It is not
  // consumed here: the next state sees it again.
  if (!whiteSpace.Contains(bytes.Peek())) {
    current->ReceiveEnd(0);  // answers the question before this field
    current = &output;
    name.Reset();
    copying = false;
    state = &Questioner::HandleFieldName;
  } else {
    current->Receive(" ");
    state = &Questioner::EatWhiteSpace;
  }
}

void Questioner::HandleFieldName(ConstBuffer& bytes) {
  if (copying) {
    output.Receive(bytes.Unread());
    bytes.Advance(bytes.Remaining());
    return;
  }
  ConstData rest = bytes.Unread();
  const unsigned char* colon = static_cast<const unsigned char*>(std::memchr(rest.Start(), ':', rest.Length()));
  size_t before = colon ? static_cast<size_t>(colon - rest.Start()) : rest.Length();
  // A name may arrive in pieces: with 6 of the 40 bytes held, 34 more fit, but 35 make the line
  // plain text. The held bytes go out first to keep the order, and copying stops a later colon
  // from ending a name.
  if (before > name.Room()) {
    output.Receive(name.Written());
    output.Receive(rest);
    bytes.Advance(bytes.Remaining());
    name.Reset();
    copying = true;
    return;
  }
  name << ConstData(rest.Start(), before);
  bytes.Advance(before);
  if (colon == nullptr) return;
  bytes.Advance(1);
  Dispatch();
  name.Reset();
  state = &Questioner::EatWhiteSpace;
}

void Questioner::Dispatch() {
  ConstData field = name.Written();
  if (NameIs(field, "q") || NameIs(field, "x-relevant-when")) {
    output.Receive("Q: ");
    current = &asker;
    asker.Start(0);
  } else if (NameIs(field, "a") || NameIs(field, "e") || NameIs(field, "t")) {
    // Continuation lines and breaks of these fields vanish too, so answering a file again replaces
    // its old answers instead of piling them up.
    current = &LineReceiver::ignore;
  } else {
    output.Receive(field);
    output.Receive(":");
    current = &output;
  }
}

void Questioner::EatWhiteSpace(ConstBuffer& bytes) {
  while (!bytes.AtEnd() && whiteSpace.Contains(bytes.Peek())) bytes.Advance(1);
  // Only a byte that is not white space ends this state, so blanks split over two calls are still
  // skipped.
  if (!bytes.AtEnd()) state = &Questioner::PassText;
}

void Questioner::PassText(ConstBuffer& bytes) {
  current->Receive(bytes.Unread());
  bytes.Advance(bytes.Remaining());
}

void Questioner::ReceiveLineBreak(Range<unsigned long> lineBreak) {
  // A line without a colon is still held in name and must go out before its break.
  if (!copying && name.WrittenLength() > 0) {
    current = &output;
    output.Receive(name.Written());
    name.Reset();
  }
  state = &Questioner::StartALine;
  current->ReceiveLineBreak(lineBreak);
}

void Questioner::ReceiveEnd(unsigned long position) { current->ReceiveEnd(position); }
