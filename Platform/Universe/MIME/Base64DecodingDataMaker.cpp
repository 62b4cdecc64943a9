/*
 * Feeds the text of each line through one decoder and hands the result on in pieces of at most 80
 * bytes; Start clears the bits left from an earlier stream.
 */
#include "Platform/Universe/MIME/Base64DecodingDataMaker.h"

Base64DecodingDataMaker::Base64DecodingDataMaker() : target(&DataReceiver::ignore) {}

Base64DecodingDataMaker::Base64DecodingDataMaker(DataReceiver& target) : target(&target) {}

LineReceiver& Base64DecodingDataMaker::operator()(DataReceiver& newTarget) {
  target = &newTarget;
  return *this;
}

void Base64DecodingDataMaker::Start(unsigned long) {
  decoder.Reset();
  target->Start();
}

void Base64DecodingDataMaker::Receive(ConstData data) {
  ConstBuffer in(data);
  while (!in.AtEnd()) {
    unsigned char chunk[cChunkSize];
    Buffer out(chunk, cChunkSize);
    decoder(in, out);
    // Text that completes no byte, such as padding alone, leaves the buffer empty, and the target
    // is not called.
    if (out.WrittenLength() != 0) target->Receive(out.Written());
  }
}

void Base64DecodingDataMaker::ReceiveLineBreak(Range<unsigned long>) {}

void Base64DecodingDataMaker::ReceiveEnd(unsigned long) { target->ReceiveEnd(); }
