// MultipartSplitter: splits a multipart body's line stream into its body parts. It hides
// the preamble, the delimiter lines and the epilogue, and presents each part to the part
// receiver as a line stream of its own, from Start to ReceiveEnd. The line break before a
// delimiter line belongs to the delimiter, so every break is held back until the next
// line is known not to be a delimiter line. The delimiter text is kept in a fixed buffer
// inside the splitter; the part receiver is borrowed.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class MultipartSplitter : public LineReceiver {
public:
  // The longest boundary kept, as long as a Content-Type field keeps; longer ones are cut.
  static constexpr uint32_t cBoundaryCapacity = ContentTypeReceiver::cBoundaryCapacity;  // bytes
  // "--", the boundary and "--".
  static constexpr uint32_t cDelimiterCapacity = cBoundaryCapacity + 4;  // bytes

  MultipartSplitter();
  MultipartSplitter(LineReceiver& part, ConstData boundary);
  MultipartSplitter(const MultipartSplitter&) = delete;
  MultipartSplitter& operator=(const MultipartSplitter&) = delete;

  // Binds the part receiver and the boundary (which may be empty) and returns the splitter.
  LineReceiver& operator()(LineReceiver& part, ConstData boundary);

  void Start(unsigned long position) override;
  void Receive(ConstData data) override;
  void ReceiveLineBreak(Range<unsigned long> lineBreak) override;
  void ReceiveEnd(unsigned long position) override;

private:
  enum State { cPreamble = 0, cInPart = 1, cEpilogue = 2 };

  // Bytes of the delimiter text not yet matched on the current line.
  size_t Unmatched() const { return static_cast<size_t>(delimiter.Current() - match); }
  // The current line is not a delimiter line: deliver what was held back for it.
  void FailMatch();
  // A delimiter line ends the current part; the next begins at position unless the
  // line was the close delimiter.
  void EndPart(unsigned long position);

  unsigned char delimiterBytes[cDelimiterCapacity];
  Buffer delimiter;  // "--", the boundary, "--"; the delimiter proper lacks the last two
  const unsigned char* match;
  bool matching = true;
  bool noBreakPending = true;
  State state = cPreamble;
  Range<unsigned long> heldBreak{0, 0};
  LineReceiver* part;
  LineReceiver* current;
};
