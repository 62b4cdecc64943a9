/*
 * Filters a line stream piece by piece on its way to a borrowed LineReceiver. Receive sets aside
 * the blanks ending a piece, settles what earlier pieces left held, holds back an escape cut off
 * by the piece's end, and gives the rest to Decode. Held bytes keep their text order: first the
 * partial escape, then the blanks after it. The next text, line break or end decides whether they
 * are passed on or dropped.
 */
#include "Platform/Universe/MIME/QuotedPrintableLineMaker.h"

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/HexDecoder.h"

namespace {

bool IsHex(unsigned char b) { return Ascii::HexDigits().Contains(b); }

}  // namespace

QuotedPrintableLineMaker::QuotedPrintableLineMaker() : QuotedPrintableLineMaker(LineReceiver::ignore) {}

QuotedPrintableLineMaker::QuotedPrintableLineMaker(LineReceiver& target)
    : target(&target), partial(partialBytes, cPartialCapacity), blanks(blankBytes, cBlanksCapacity) {}

LineReceiver& QuotedPrintableLineMaker::operator()(LineReceiver& newTarget) {
  target = &newTarget;
  return *this;
}

void QuotedPrintableLineMaker::Start(unsigned long position) {
  partial.Reset();
  blanks.Reset();
  target->Start(position);
}

void QuotedPrintableLineMaker::PassByte(unsigned char byte) { target->Receive(ConstData(&byte, 1)); }

void QuotedPrintableLineMaker::PassPartial() {
  if (partial.WrittenLength() != 0) target->Receive(partial.Written());
  partial.Reset();
}

void QuotedPrintableLineMaker::Receive(ConstData data) {
  const ByteSet& lws = Ascii::LinearWhiteSpace();
  const unsigned char* textEnd = data.End();
  while (textEnd != data.Start() && lws.Contains(textEnd[-1])) --textEnd;
  ConstData text(data.Start(), textEnd);

  if (!text.IsEmpty()) {
    if (blanks.WrittenLength() != 0) {
      // Blanks after a held escape cut it short: it is text, and comes before them.
      PassPartial();
      target->Receive(blanks.Written());
      blanks.Reset();
    }
    text = CompletePartial(text);
    if (!text.IsEmpty()) {
      // With pieces "a=4" and "1b", "a" goes out now and "=4" waits; the next piece completes it
      // to "A" and leaves "b". The partial buffer is empty whenever text remains here.
      const unsigned char* keep = text.End();
      if (keep[-1] == '=') {
        keep -= 1;
      } else if (text.Length() >= 2 && keep[-2] == '=' && IsHex(keep[-1])) {
        keep -= 2;
      }
      for (const unsigned char* p = keep; p != text.End(); ++p) partial.Put(*p);
      Decode(ConstData(text.Start(), keep));
    }
  }

  // Once the buffer is full, further blanks are dropped even if text follows later.
  for (const unsigned char* p = textEnd; p != data.End() && !blanks.IsFull(); ++p) blanks.Put(*p);
}

// Needs non-empty data, since p[0] is read unchecked; Receive calls it only with text.
ConstData QuotedPrintableLineMaker::CompletePartial(ConstData data) {
  const size_t held = partial.WrittenLength();
  if (held == 0) return data;
  const unsigned char* p = data.Start();
  if (held == 2 && IsHex(p[0])) {
    partial.Reset();
    PassByte(HexDecoder::Decode(partial.Start()[1], p[0]));
    return ConstData(p + 1, data.End());
  }
  if (held == 1 && data.Length() == 1 && IsHex(p[0])) {
    partial.Put(p[0]);
    return ConstData(data.End(), data.End());
  }
  if (held == 1 && data.Length() >= 2 && IsHex(p[0]) && IsHex(p[1])) {
    partial.Reset();
    PassByte(HexDecoder::Decode(p[0], p[1]));
    return ConstData(p + 2, data.End());
  }
  // The held bytes turned out not to start an escape, so they go out as plain text ahead of data.
  PassPartial();
  return data;
}

// Sends plain runs whole and each decoded byte alone. A failed match advances one byte only, so
// "==41" gives "=" and then "A".
void QuotedPrintableLineMaker::Decode(ConstData data) {
  const unsigned char* from = data.Start();
  const unsigned char* end = data.End();
  for (const unsigned char* p = from; end - p >= 3;) {
    if (p[0] == '=' && IsHex(p[1]) && IsHex(p[2])) {
      if (p != from) target->Receive(ConstData(from, p));
      PassByte(HexDecoder::Decode(p[1], p[2]));
      p += 3;
      from = p;
    } else {
      ++p;
    }
  }
  if (from != end) target->Receive(ConstData(from, end));
}

void QuotedPrintableLineMaker::ReceiveLineBreak(Range<unsigned long> lineBreak) {
  // Trailing white space of an encoded line is not data.
  blanks.Reset();
  // Must precede the break, so that an "=" ending the line stays in that line.
  PassPartial();
  target->ReceiveLineBreak(lineBreak);
}

void QuotedPrintableLineMaker::ReceiveEnd(unsigned long position) {
  PassPartial();
  blanks.Reset();
  target->ReceiveEnd(position);
}
