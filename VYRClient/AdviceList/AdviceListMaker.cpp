/*
 * Feeds chunks to the line maker between a start, which resets the receiver before any bytes flow,
 * and an end, which finishes the chain before the receiver commits or resets.
 */
#include "VYRClient/AdviceList/AdviceListMaker.h"

#include "VYRClient/AdviceList/AdviceListReceiver.h"

AdviceListMaker::AdviceListMaker(AdviceListReceiver& receiver)
    : receiver(receiver), messageMaker(receiver), lineMaker(messageMaker) {}

void AdviceListMaker::StartFile(MessageFile& file) {
  // The file comes first, because the receiver's Reset in Start looks up this file's first index.
  receiver.StartFile(file);
  Start();
}

void AdviceListMaker::Reset() { receiver.Reset(); }

void AdviceListMaker::Start() {
  receiver.Reset();
  lineMaker.Start();
}

void AdviceListMaker::Receive(ConstData data) { lineMaker.Receive(data); }

void AdviceListMaker::End() {
  lineMaker.ReceiveEnd();
  receiver.Commit();
  receiver.ReleaseAll();
}

AdviceMaker::AdviceMaker(DigestReceiver& receiver)
    : receiver(receiver), messageMaker(receiver), lineMaker(messageMaker) {}

void AdviceMaker::StartFile() {
  receiver.Reset();
  lineMaker.Start();
}

void AdviceMaker::Receive(ConstData data) { lineMaker.Receive(data); }

void AdviceMaker::EndFile() {
  lineMaker.ReceiveEnd();
  receiver.Reset();
}
