// MessageMaker: turns a line stream into message events for a MessageReceiver: header
// fields (through an embedded HeaderMaker) up to the first empty line, then the body's
// lines into the LineReceiver the receiver chooses. The empty line's break belongs to
// neither. Nothing is buffered. The MessageReceiver and the body receiver are borrowed.
#pragma once

#include "Platform/Universe/MIME/HeaderMaker.h"
#include "Platform/Universe/MIME/MessageReceiver.h"

class MessageMaker : public LineReceiver {
public:
  MessageMaker();
  explicit MessageMaker(MessageReceiver& receiver);
  MessageMaker(const MessageMaker&) = delete;
  MessageMaker& operator=(const MessageMaker&) = delete;

  // Binds a receiver for the next message and returns the maker.
  LineReceiver& operator()(MessageReceiver& receiver);

  void Start(unsigned long position) override;
  void Receive(ConstData data) override;
  void ReceiveLineBreak(Range<unsigned long> lineBreak) override;
  void ReceiveEnd(unsigned long position) override;

private:
  MessageReceiver* receiver;
  HeaderMaker header;
  bool atLineStart = true;
  bool inHeader = true;
  LineReceiver* current;
};
