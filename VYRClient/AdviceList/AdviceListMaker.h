// AdviceListMaker: the front end that turns a content file's bytes into message events
// for an AdviceListReceiver (a LineMaker into a MessageMaker into the receiver); End
// commits the receiver and releases what it holds. AdviceMaker is the same chain for
// any DigestReceiver.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/Receivers/LineMaker.h"

class AdviceListReceiver;
class DigestReceiver;
class MessageFile;

class AdviceListMaker {
public:
  explicit AdviceListMaker(AdviceListReceiver& receiver);
  virtual ~AdviceListMaker() = default;
  AdviceListMaker(const AdviceListMaker&) = delete;
  AdviceListMaker& operator=(const AdviceListMaker&) = delete;

  virtual void StartFile(MessageFile& file);
  virtual void Reset();
  virtual void Start();
  virtual void Receive(ConstData data);
  virtual void End();

  AdviceListReceiver& Receiver() const { return receiver; }

private:
  AdviceListReceiver& receiver;
  MessageMaker messageMaker;
  LineMaker lineMaker;
};

class AdviceMaker {
public:
  explicit AdviceMaker(DigestReceiver& receiver);
  AdviceMaker(const AdviceMaker&) = delete;
  AdviceMaker& operator=(const AdviceMaker&) = delete;

  void StartFile();
  void Receive(ConstData data);
  void EndFile();

private:
  DigestReceiver& receiver;
  MessageMaker messageMaker;
  LineMaker lineMaker;
};
