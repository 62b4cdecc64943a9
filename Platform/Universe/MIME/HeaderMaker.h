// HeaderMaker: takes the header lines of a message apart into field names and values for a
// MessageReceiver. Names are collected lower-cased in a fixed array inside the maker;
// values are not buffered but stream into the field's DataReceiver as they arrive, with
// each continuation line joined by one blank. The MessageReceiver is borrowed.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/MIME/MessageReceiver.h"

class HeaderMaker : public LineReceiver {
public:
  // A field name must be shorter than this; a name that fills it drops the whole field.
  static constexpr uint32_t cNameCapacity = 40;  // bytes

  HeaderMaker();
  explicit HeaderMaker(MessageReceiver& receiver);
  HeaderMaker(const HeaderMaker&) = delete;
  HeaderMaker& operator=(const HeaderMaker&) = delete;

  LineReceiver& operator()(MessageReceiver& receiver);

  void Start(unsigned long position) override;
  void Receive(ConstData data) override;
  void ReceiveLineBreak(Range<unsigned long> lineBreak) override;
  void ReceiveEnd(unsigned long position) override;

private:
  enum class State { StartOfLine, FieldName, SkipWhiteSpace, PassText };

  // Each consumes a prefix of data and returns the rest.
  ConstData AtStartOfLine(ConstData data);
  ConstData InFieldName(ConstData data);
  ConstData SkippingWhiteSpace(ConstData data);

  MessageReceiver* receiver;
  State state = State::StartOfLine;
  unsigned char nameBytes[cNameCapacity];
  Buffer name;
  DataReceiver* field;
  uint32_t breakStart = 0;
  uint32_t lineStart = 0;
  bool fieldOpen = false;
};
