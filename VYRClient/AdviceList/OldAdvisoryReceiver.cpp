/*
 * Indexes a file again without testing its clauses: an entry is started when a message's body
 * begins and is finished at the message's end with what its notation holds.
 */
#include "VYRClient/AdviceList/OldAdvisoryReceiver.h"

#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Notation/NotationCache.h"

OldAdvisoryReceiver::OldAdvisoryReceiver(AdviceList& list) : AdviceListReceiver(list) {}

DataReceiver& OldAdvisoryReceiver::StartField(unsigned long, ConstData name) {
  if (name == ConstData("content-type")) return ContentTypeField();
  return DataReceiver::ignore;
}

LineReceiver& OldAdvisoryReceiver::StartBody(unsigned long offset) {
  LineReceiver& body = AdviceListReceiver::StartBody(offset);
  list.AdviceStart(File(), currentIndex, Range<unsigned long>(messageStart, offset), parentIndex, leaf, false,
                   cNoFingerprint);
  return body;
}

void OldAdvisoryReceiver::ReceiveEnd(unsigned long offset) {
  AdviceListReceiver::ReceiveEnd(offset);
  MessageFlags flags;
  uint32_t key;
  {
    // Flags and key are copied out inside this block, so the reference is gone before AdviceEnd
    // runs.
    NotationReference notation(list[currentIndex]);
    flags = notation->Flags();
    key = notation->id;
  }
  list.AdviceEnd(currentIndex, offset, flags, key);
}
