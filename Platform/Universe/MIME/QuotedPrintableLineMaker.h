// QuotedPrintableLineMaker: decodes the "=" hex escapes of a quoted-printable body line
// by line, for a LineReceiver, and drops the trailing blanks of each line. An "=" at the
// end of a line is not a soft line break here: it stays in the text and the break
// follows it. An escape or blanks cut off at the end of a piece of a line are held in
// small buffers inside the maker until the next piece; the target is borrowed.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class QuotedPrintableLineMaker : public LineReceiver {
public:
  static constexpr uint32_t cPartialCapacity = 3;  // bytes: "=" and at most one hex digit
  static constexpr uint32_t cBlanksCapacity = 80;  // bytes of trailing blanks held; more are cut

  QuotedPrintableLineMaker();
  explicit QuotedPrintableLineMaker(LineReceiver& target);
  QuotedPrintableLineMaker(const QuotedPrintableLineMaker&) = delete;
  QuotedPrintableLineMaker& operator=(const QuotedPrintableLineMaker&) = delete;

  LineReceiver& operator()(LineReceiver& target);

  void Start(unsigned long position) override;
  void Receive(ConstData data) override;
  void ReceiveLineBreak(Range<unsigned long> lineBreak) override;
  void ReceiveEnd(unsigned long position) override;

private:
  // Completes a held escape with the first bytes of data; returns the rest of data.
  ConstData CompletePartial(ConstData data);
  // Passes text on, decoding every complete escape in it.
  void Decode(ConstData data);
  void PassPartial();
  void PassByte(unsigned char byte);

  LineReceiver* target;
  unsigned char partialBytes[cPartialCapacity];
  unsigned char blankBytes[cBlanksCapacity];
  Buffer partial;
  Buffer blanks;
};
