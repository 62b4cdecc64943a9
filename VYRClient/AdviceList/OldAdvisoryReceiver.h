// OldAdvisoryReceiver: re-indexes an unchanged content file from its notations: each
// entry takes its flags and key from the notation at its sequence.
#pragma once

#include "VYRClient/AdviceList/AdviceListReceiver.h"

class OldAdvisoryReceiver : public AdviceListReceiver {
public:
  explicit OldAdvisoryReceiver(AdviceList& list);

  DataReceiver& StartField(unsigned long offset, ConstData name) override;
  LineReceiver& StartBody(unsigned long offset) override;
  void ReceiveEnd(unsigned long offset) override;
};
