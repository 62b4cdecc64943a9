// MergeAdvisoryReceiver: re-reads a changed content file without evaluating: each
// message's entry takes the flags, dates and action state of the old notation with its
// key, through the NotationHolder that set the old notation file aside. Every merged
// entry has no fingerprint; the next periodic pass evaluates it. MergeBackgroundReceiver
// is the same with a holder of its own for each file (the background walk's).
#pragma once

#include <memory>

#include "VYRClient/AdviceList/AdviceListReceiver.h"

class NotationHolder;

class MergeAdvisoryReceiver : public AdviceListReceiver {
public:
  MergeAdvisoryReceiver(NotationHolder& holder, AdviceList& list, MessageFile& file);

  void Start(unsigned long offset) override;
  DataReceiver& StartField(unsigned long offset, ConstData name) override;
  LineReceiver& StartBody(unsigned long offset) override;
  void ReceiveEnd(unsigned long offset) override;
  void Commit() override;

protected:
  explicit MergeAdvisoryReceiver(AdviceList& list);

  NotationHolder* holder;

private:
  FieldValue<cShortValueBytes> idText;
  FieldValue<cShortValueBytes> urgentText;
  ChecksumReceiver checksum;
  ChecksumLineReceiver checksumLines{checksum};
  ChecksumDataReceiver checksumData{checksum};
};

class MergeBackgroundReceiver : public MergeAdvisoryReceiver {
public:
  explicit MergeBackgroundReceiver(AdviceList& list);
  ~MergeBackgroundReceiver() override;

  // Releases any earlier holder and sets the file's notation file aside in a new one.
  void StartFile(MessageFile& newFile) override;
  void ReleaseAll() override;
  void Commit() override;

private:
  std::unique_ptr<NotationHolder> ownHolder;
};
