/*
 * Runs each header line through four states: its first byte tells a continuation from a new field,
 * then come the name up to the colon, the blanks after it, and the text. Receive repeats until a
 * piece is used up, so lines may arrive cut at any byte. A field stays open over a line break,
 * because only the next line's first byte or ReceiveEnd shows that it is complete.
 */
#include "Platform/Universe/MIME/HeaderMaker.h"

#include <cstring>

#include "Platform/Universe/Basics/Ascii.h"

namespace {
const unsigned char cBlank[] = {' '};
}

HeaderMaker::HeaderMaker() : HeaderMaker(MessageReceiver::ignore) {}

HeaderMaker::HeaderMaker(MessageReceiver& receiver)
    : receiver(&receiver), name(nameBytes, cNameCapacity), field(&DataReceiver::ignore) {}

LineReceiver& HeaderMaker::operator()(MessageReceiver& newReceiver) {
  receiver = &newReceiver;
  return *this;
}

void HeaderMaker::Start(unsigned long position) {
  name.Reset();
  field = &DataReceiver::ignore;
  fieldOpen = false;
  breakStart = lineStart = position;
  state = State::StartOfLine;
}

void HeaderMaker::Receive(ConstData data) {
  while (data.Length() != 0) {
    switch (state) {
      case State::StartOfLine:
        data = AtStartOfLine(data);
        break;
      case State::FieldName:
        data = InFieldName(data);
        break;
      case State::SkipWhiteSpace:
        data = SkippingWhiteSpace(data);
        break;
      case State::PassText:
        field->Receive(data);
        return;
    }
  }
}

ConstData HeaderMaker::AtStartOfLine(ConstData data) {
  if (Ascii::LinearWhiteSpace().Contains(*data.Start())) {
    // A continuation line: its text joins the open field after one blank.
    field->Receive(ConstData(cBlank, cBlank + 1));
    state = State::SkipWhiteSpace;
    return data;
  }
  // The value's receiver is ended before EndField is reported. Pointing field at ignore also means
  // that continuation lines after a line without a colon go nowhere.
  field->ReceiveEnd();
  field = &DataReceiver::ignore;
  name.Reset();
  state = State::FieldName;
  if (fieldOpen) {
    fieldOpen = false;
    receiver->EndField(breakStart);
  }
  return data;
}

ConstData HeaderMaker::InFieldName(ConstData data) {
  const void* found = std::memchr(data.Start(), ':', data.Length());
  const unsigned char* colon = found ? static_cast<const unsigned char*>(found) : data.End();
  // As many bytes of the name as the array still holds, lower-cased.
  size_t length = static_cast<size_t>(colon - data.Start());
  // With 35 bytes held and 10 arriving, 5 are copied; that fills the array and so marks the name
  // as too long.
  size_t taken = length < name.Room() ? length : name.Room();
  unsigned char* to = name.Current();
  for (size_t i = 0; i < taken; ++i) to[i] = Ascii::lowercaseTable[data.Start()[i]];
  name.Advance(taken);
  // No colon yet, so the state stays FieldName: "Sub" followed by "ject:" is collected as
  // "subject".
  if (colon == data.End()) return ConstData(data.End(), data.End());
  if (!name.IsFull()) {
    field = &receiver->StartField(lineStart, name.Written());
    fieldOpen = true;
    field->Start();
  }
  // A name that filled the array is too long: field stays ignore, so the value and its
  // continuation lines are dropped with it.
  state = State::SkipWhiteSpace;
  return ConstData(colon + 1, data.End());
}

ConstData HeaderMaker::SkippingWhiteSpace(ConstData data) {
  const ByteSet& blanks = Ascii::LinearWhiteSpace();
  const unsigned char* p = data.Start();
  while (p != data.End() && blanks.Contains(*p)) ++p;
  // While only blanks have come the state is kept, so a run of blanks may span several pieces.
  if (p != data.End()) state = State::PassText;
  return ConstData(p, data.End());
}

void HeaderMaker::ReceiveLineBreak(Range<unsigned long> lineBreak) {
  breakStart = lineBreak.start;
  lineStart = lineBreak.end;
  state = State::StartOfLine;
}

void HeaderMaker::ReceiveEnd(unsigned long position) {
  field->ReceiveEnd();
  field = &DataReceiver::ignore;
  if (fieldOpen) {
    fieldOpen = false;
    // If the stream ends right after a break, the field ended before that break: with a break from
    // 10 to 12, an end at 12 reports 10, but an end at 15 reports 15.
    receiver->EndField(position == lineStart ? breakStart : position);
  }
}
