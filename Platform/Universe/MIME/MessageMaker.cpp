#include "Platform/Universe/MIME/MessageMaker.h"

MessageMaker::MessageMaker() : MessageMaker(MessageReceiver::ignore) {}

MessageMaker::MessageMaker(MessageReceiver& receiver) : receiver(&receiver), header(receiver), current(&header) {}

LineReceiver& MessageMaker::operator()(MessageReceiver& newReceiver) {
  receiver = &newReceiver;
  return *this;
}

void MessageMaker::Start(unsigned long position) {
  header(*receiver);
  inHeader = true;
  atLineStart = true;
  current = &header;
  receiver->Start(position);
  current->Start(position);
}

void MessageMaker::Receive(ConstData data) {
  // An empty piece is no text: it must not turn an empty line into a header line.
  if (data.Length() == 0) return;
  // Most bodies are dropped: the call to the receiver that drops them is skipped.
  if (current != &LineReceiver::ignore) current->Receive(data);
  atLineStart = false;
}

void MessageMaker::ReceiveLineBreak(Range<unsigned long> lineBreak) {
  if (atLineStart && inHeader) {
    header.ReceiveEnd(lineBreak.start);
    inHeader = false;
    current = &receiver->StartBody(lineBreak.end);
    current->Start(lineBreak.end);
  } else if (current != &LineReceiver::ignore) {
    current->ReceiveLineBreak(lineBreak);
  }
  atLineStart = true;
}

void MessageMaker::ReceiveEnd(unsigned long position) {
  current->ReceiveEnd(position);
  if (inHeader) {
    inHeader = false;
    LineReceiver& body = receiver->StartBody(position);
    body.Start(position);
    body.ReceiveEnd(position);
  }
  receiver->ReceiveEnd(position);
  // Until the next Start nothing more belongs to this message.
  current = &LineReceiver::ignore;
}
