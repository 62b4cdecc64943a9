// LineMaker: a DataReceiver that turns pushed bytes into lines for a LineReceiver (not
// owned). CR, LF, CR LF and LF CR each end a line; CR CR and LF LF make two. A break is
// reported only once the next byte (or the end) is known, so a CR LF split between two
// calls is still one break. Lines are handed on as sub-ranges of the pushed bytes.
#pragma once

#include <cstdint>

#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class LineMaker : public DataReceiver {
public:
  LineMaker() : receiver(&LineReceiver::ignore), position(0), pendingBreak(0) {}
  explicit LineMaker(LineReceiver& receiver) : receiver(&receiver), position(0), pendingBreak(0) {}

  // Binds the receiver; call before Start.
  void SetReceiver(LineReceiver& target) { receiver = &target; }

  void Start() override { Start(0); }
  // Starts counting at the given offset and passes it to the receiver.
  void Start(unsigned long startPosition);
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

private:
  LineReceiver* receiver;
  uint32_t position;           // offset of the next byte not yet reported
  unsigned char pendingBreak;  // the byte that would make the pending break two long
};
