/*
 * Rebuilds the list entries of a content file from its headers and bodies, without testing any
 * relevance clause. StartBody creates the entry and ReceiveEnd completes it through the
 * NotationHolder, using a key made from the id field and the checksum of subject, clause and leaf
 * body. StartFile must have supplied a holder before messages arrive in the background variant.
 */
#include "VYRClient/AdviceList/MergeAdvisoryReceiver.h"

#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/NewAdvisoryReceiver.h"
#include "VYRClient/Notation/NotationHolder.h"

MergeAdvisoryReceiver::MergeAdvisoryReceiver(NotationHolder& holder, AdviceList& list, MessageFile& file)
    : AdviceListReceiver(list), holder(&holder) {
  StartFile(file);
}

// Does not call StartFile: from a base constructor the call would not reach the derived override,
// so holder stays null until that override runs.
MergeAdvisoryReceiver::MergeAdvisoryReceiver(AdviceList& list) : AdviceListReceiver(list), holder(nullptr) {}

void MergeAdvisoryReceiver::Start(unsigned long offset) {
  AdviceListReceiver::Start(offset);
  checksum.Reset();
  idText.Clear();
  urgentText.Clear();
}

DataReceiver& MergeAdvisoryReceiver::StartField(unsigned long, ConstData name) {
  if (name == ConstData("content-type")) return ContentTypeField();
  if (name == ConstData("subject") || name == ConstData("x-relevant-when")) return checksumData;
  if (name == ConstData("x-sorvel-id")) return Collect(idText.buffer);
  if (name == ConstData("x-sorvel-urgent")) return Collect(urgentText.buffer);
  return DataReceiver::ignore;
}

LineReceiver& MergeAdvisoryReceiver::StartBody(unsigned long offset) {
  LineReceiver& body = AdviceListReceiver::StartBody(offset);
  list.AdviceStart(File(), currentIndex, Range<unsigned long>(messageStart, offset), parentIndex, leaf,
                   UrgentValue(urgentText.Text()), cNoFingerprint);
  // A container's key is taken now, because the Start of its first message clears the id and the
  // checksum. A leaf's body lines still have to be added.
  if (!leaf) list[currentIndex].id = KeyOf(idText.buffer, checksum);
  if (leaf && &body == &LineReceiver::ignore) return checksumLines;
  return body;
}

void MergeAdvisoryReceiver::ReceiveEnd(unsigned long offset) {
  AdviceListReceiver::ReceiveEnd(offset);
  // A container's urgency was fixed with its entry, before its messages reused the buffer.
  bool urgent = leaf ? UrgentValue(urgentText.Text()) : list[currentIndex].flags.Urgent();
  list.AdviceTransferEnd(*holder, currentIndex, offset, EndingKey(idText.buffer, checksum), urgent);
}

void MergeAdvisoryReceiver::Commit() {
  if (holder) holder->Commit();
}

MergeBackgroundReceiver::MergeBackgroundReceiver(AdviceList& list) : MergeAdvisoryReceiver(list) {}

MergeBackgroundReceiver::~MergeBackgroundReceiver() = default;

void MergeBackgroundReceiver::StartFile(MessageFile& newFile) {
  // The old holder goes first; assigning over it would construct the new one while the old one
  // still existed.
  ReleaseAll();
  MergeAdvisoryReceiver::StartFile(newFile);
  ownHolder = std::make_unique<NotationHolder>(newFile);
  holder = ownHolder.get();
}

void MergeBackgroundReceiver::ReleaseAll() {
  ownHolder.reset();
  holder = nullptr;
}

void MergeBackgroundReceiver::Commit() {
  if (ownHolder) ownHolder->Commit();
}
