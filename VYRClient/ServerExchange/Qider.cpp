/*
 * Turns a stream of question lines into answer lines. Qider is a small state machine: StartALine
 * looks at the first byte, HandleFieldName gathers the identifier, EatWhiteSpace skips blanks, and
 * PassText hands the rest to whichever receiver `current` names. For a question that is the
 * QidAsker, which feeds the expression to its guard and evaluates only at ReceiveEnd. Qider sends
 * that call when the next line begins or the input ends, so an answer comes out later than its
 * question's line break.
 */
#include "VYRClient/ServerExchange/Qider.h"

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include <cstring>

#include "Platform/Universe/Basics/Ascii.h"

using R = RawInspectorEvaluator;

namespace {

const Range<unsigned long> cNoBreakBytes = {0, 0};
constexpr size_t cEscapeChunkBytes = 256;  // bytes of escaped text handed on at a time

bool NeedsEscape(unsigned char c) { return c < 32 || c > 126 || c == '%'; }

}  // namespace

void WriteEscapedValue(LineReceiver& output, ConstData value) {
  unsigned char chunk[cEscapeChunkBytes];
  size_t used = 0;
  for (size_t i = 0; i < value.Length(); ++i) {
    // One byte may need three places, so the chunk is handed on once fewer than three are free.
    // The value "50%" followed by a line feed comes out as "50%25%0a".
    if (used + 3 > sizeof chunk) {
      output.Receive(ConstData(chunk, used));
      used = 0;
    }
    unsigned char c = value[i];
    if (NeedsEscape(c)) {
      chunk[used++] = '%';
      chunk[used++] = static_cast<unsigned char>(Ascii::HexDigit(c >> 4));
      chunk[used++] = static_cast<unsigned char>(Ascii::HexDigit(c & 0x0F));
    } else {
      chunk[used++] = c;
    }
  }
  if (used) output.Receive(ConstData(chunk, used));
}

QidAsker::QidAsker(LineReceiver& output, InspectorContext* context, unsigned long maxValueLength)
    : guard(context),
      output(output),
      id(idStorage, sizeof idStorage),
      maxValueLength(static_cast<uint32_t>(maxValueLength > UINT32_MAX ? UINT32_MAX : maxValueLength)) {
  Reset();
}

void QidAsker::Reset() {
  failed = false;
  guard.Reset();
}

void QidAsker::SetId(ConstData bytes) {
  id.Reset();
  size_t length = bytes.Length() < id.Room() ? bytes.Length() : id.Room();
  id << ConstData(bytes.Start(), length);
}

void QidAsker::Start(unsigned long) {
  Reset();
  try {
    guard.Start();
  } catch (...) {
    // The exception is kept only as a message; ReceiveEnd decides from guard.Ok() whether parsing
    // failed and then writes it.
    messages.HandleParsingException();
  }
}

void QidAsker::Receive(ConstData text) {
  try {
    guard.Receive(text);
  } catch (...) {
    messages.HandleParsingException();
  }
}

void QidAsker::WriteLine(ConstData kind, ConstData text) {
  output.Receive(id.Written());
  output.Receive(kind);
  if (!text.IsEmpty()) output.Receive(text);
  output.ReceiveLineBreak(cNoBreakBytes);
}

void QidAsker::ReceiveEnd(unsigned long) {
  try {
    guard.ReceiveEnd();
  } catch (...) {
    messages.HandleParsingException();
  }
  if (!guard.Ok()) {
    failed = true;
    WriteLine("e: ", messages.Message());
    return;
  }

  bool plural = false;
  try {
    guard.CloseExpression();
    // Asked before the coercion so that a coercion failure can still be labelled "me: ". If this
    // step itself throws, plural stays false and the line says "e: ".
    plural = R::Is_Inspector_Expression_Plural(guard.Expression());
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
  // Written before any value and also ahead of a coercion error, so a plural question with no
  // values still gets this one line.
  if (plural) WriteLine("m: ");
  if (failed) {
    WriteLine(plural ? "me: " : "e: ", messages.Message());
    return;
  }
  if (!guard.Started()) return;

  bool any = false;
  try {
    for (const InspectorValue* value = R::First_Value_Of_Inspector_Expression(guard.Expression()); value;
         value = R::Next_Value_Of_Inspector_Expression(guard.Expression())) {
      // Set before the length test: a singular value that is too long gets "e: ..." and not
      // "None." as well.
      any = true;
      if (value->length > maxValueLength) {
        WriteLine(plural ? "me: ..." : "e: ...");
        continue;
      }
      // The line is put together here because WriteLine sends its text unescaped, and a value may
      // contain line breaks.
      output.Receive(id.Written());
      output.Receive(plural ? "m: " : ": ");
      WriteEscapedValue(output, ConstData(value->data, value->length));
      output.ReceiveLineBreak(cNoBreakBytes);
    }
  } catch (...) {
    // Values written before the exception stay in the output; the error line follows them.
    failed = true;
    messages.HandleEvaluationException();
    WriteLine(plural ? "me: " : "e: ", messages.Message());
    return;
  }
  if (!any && !plural) WriteLine("e: ", "None.");
}

Qider::Qider(LineReceiver& output, InspectorContext* context, unsigned long maxValueLength)
    : whiteSpace(Ascii::LinearWhiteSpace()),
      id(idStorage, sizeof idStorage),
      output(output),
      asker(output, context, maxValueLength) {}

void Qider::Start(unsigned long) {
  id.Reset();
  skipping = false;
  // The first line's StartALine ends whatever `current` names, so it must be a receiver that does
  // nothing until a question is open.
  current = &LineReceiver::ignore;
  state = &Qider::StartALine;
}

void Qider::Receive(ConstData bytes) {
  // Each state must consume a byte or switch to a state that does, or this loop would not end.
  ConstBuffer in(bytes);
  while (!in.AtEnd()) (this->*state)(in);
}

void Qider::StartALine(ConstBuffer& bytes) {
  current->ReceiveEnd(0);  // answers the question before this line
  unsigned char first = bytes.Take();
  if (first != 'Q' && first != 'q') {
    current = &LineReceiver::ignore;
    state = &Qider::PassText;
    return;
  }
  current = &output;
  id.Reset();
  skipping = false;
  state = &Qider::HandleFieldName;
}

void Qider::HandleFieldName(ConstBuffer& bytes) {
  if (skipping) {
    bytes.Advance(bytes.Remaining());
    return;
  }
  // A line may arrive in pieces, so the identifier builds up across calls: "Q1" and then "2:" give
  // "12". Room() is what remains of the 40 bytes.
  ConstData rest = bytes.Unread();
  const unsigned char* colon = static_cast<const unsigned char*>(std::memchr(rest.Start(), ':', rest.Length()));
  size_t before = colon ? static_cast<size_t>(colon - rest.Start()) : rest.Length();
  if (before > id.Room()) {
    // The whole line goes, its line break too.
    id.Reset();
    bytes.Advance(bytes.Remaining());
    current = &LineReceiver::ignore;
    skipping = true;
    return;
  }
  id << ConstData(rest.Start(), before);
  bytes.Advance(before);
  if (colon == nullptr) return;
  bytes.Advance(1);
  asker.SetId(id.Written());
  current = &asker;
  asker.Start(0);
  // Emptying the identifier tells ReceiveLineBreak that the colon was found; bytes left in it
  // would be written out as a line without one.
  id.Reset();
  state = &Qider::EatWhiteSpace;
}

void Qider::EatWhiteSpace(ConstBuffer& bytes) {
  while (!bytes.AtEnd() && whiteSpace.Contains(bytes.Peek())) bytes.Advance(1);
  // When the bytes run out among the blanks the state stays, and the next piece goes on skipping.
  if (!bytes.AtEnd()) state = &Qider::PassText;
}

void Qider::PassText(ConstBuffer& bytes) {
  current->Receive(bytes.Unread());
  bytes.Advance(bytes.Remaining());
}

void Qider::ReceiveLineBreak(Range<unsigned long> lineBreak) {
  // Identifier bytes are left only when the line had no colon; they go to the output followed by
  // the line break.
  if (!skipping && id.WrittenLength() > 0) {
    current = &output;
    output.Receive(id.Written());
    id.Reset();
    skipping = false;
  }
  state = &Qider::StartALine;
  current->ReceiveLineBreak(lineBreak);
}

// Answers a question on the last line, which no further line would trigger.
void Qider::ReceiveEnd(unsigned long position) { current->ReceiveEnd(position); }
