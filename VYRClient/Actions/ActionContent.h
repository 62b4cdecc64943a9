// ActionContent: the MIME layout of one message of an action site as far as the agent
// needs it to tell an action, an analysis and anything else apart: the message's own
// type, its description part and the further parts in the order they end.
// ActionContentFiller reads the message's byte range from its content file and fills
// one. A layout that is neither of the known ones raises MessageFormatError. Main
// thread only.
#pragma once

#include <cstdint>

#include "ExtensibleArray.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/MIME/MIMEType.h"
#include "VYRClient/AdviceList/DigestReceiver.h"

class MessageFile;

// A message whose MIME layout is not one the reader accepts.
struct MessageFormatError {};

// One MIME part; offsets count from the start of the message.
struct ActionContentItem {
  explicit ActionContentItem(uint32_t partStart) : partStart(partStart), bodyStart(partStart), end(partStart) {}

  bool open = true;
  bool bodyStarted = false;
  bool ended = false;
  uint32_t depth = 0;
  MIMEType type = MIMEType::cUnknown;
  uint32_t partStart;
  uint32_t bodyStart;
  uint32_t end;
  Stringy subject;
  Stringy contentId;  // blanks and tabs around it removed
};

class ActionContent {
public:
  ActionContent() = default;

  // Only the first body counts: it gives the message's own type.
  void StartBody(MIMEType type);
  void ReceiveEnd(const ActionContentItem& item);

  ExtensibleArray<ActionContentItem, 4> furtherParts;
  MIMEType topType = MIMEType::cUnknown;
  bool descriptionFound = false;
  bool firstBodyPending = true;
  uint32_t descriptionBodyStart = 0;
  uint32_t descriptionEnd = 0;
  Stringy subject;
};

class ActionContentFiller : public DigestReceiver {
public:
  static constexpr unsigned cFieldBytes = 256;

  // Reads the bytes [start, start + length) of the content file, opened through its
  // cache for the duration, and fills the content. The file layer's errors and
  // MessageFormatError pass on.
  ActionContentFiller(ActionContent& content, MessageFile& file, unsigned long start, unsigned long length);

  void Start(unsigned long position) override;
  DataReceiver& StartField(unsigned long position, ConstData name) override;
  LineReceiver& StartBody(unsigned long position) override;
  void ReceiveEnd(unsigned long position) override;

private:
  ExtensibleArray<ActionContentItem, 4> open;
  ActionContent& content;
  unsigned char subjectBytes[cFieldBytes];
  unsigned char contentIdBytes[cFieldBytes];
  Buffer subjectBuffer{subjectBytes, sizeof subjectBytes};
  Buffer contentIdBuffer{contentIdBytes, sizeof contentIdBytes};
};
