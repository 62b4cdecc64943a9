// Base64DecodingDataMaker: turns the lines of a base64 body into the decoded byte stream
// for a DataReceiver. Line breaks carry no data. Decoded bytes pass through a small
// buffer on the stack, so nothing is held between calls but the decoder's bits. The
// target is borrowed.
#pragma once

#include <cstdint>

#include "Platform/Universe/MIME/Base64Decoder.h"
#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class Base64DecodingDataMaker : public LineReceiver {
public:
  static constexpr uint32_t cChunkSize = 80;  // bytes of decoded output per Receive

  Base64DecodingDataMaker();
  explicit Base64DecodingDataMaker(DataReceiver& target);
  Base64DecodingDataMaker(const Base64DecodingDataMaker&) = delete;
  Base64DecodingDataMaker& operator=(const Base64DecodingDataMaker&) = delete;

  LineReceiver& operator()(DataReceiver& target);

  void Start(unsigned long position) override;
  void Receive(ConstData data) override;
  void ReceiveLineBreak(Range<unsigned long> lineBreak) override;
  // Bits left over that do not make a byte are dropped.
  void ReceiveEnd(unsigned long position) override;

private:
  Base64Decoder decoder;
  DataReceiver* target;
};
