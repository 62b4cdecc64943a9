// RelevantMessage: the relevance of one message at once, outside the background walk,
// read from the message's own byte range in its content file. A leaf is relevant only
// when every ancestor is relevant too; each ancestor costs one more read of its header.
// While the message is evaluated, the current site and the advice list's current index
// name it, so that the engine's callbacks see it; both are given back on every path.
// The action manager asks it before running an action, and an analysis whose answers
// changed asks it for the message it names.
//
// A content file that is gone, or that changed since its entries were made, raises
// MessageFileError for that file, as does a failure to read it; an interruption of the
// engine passes on as it is. Main thread only.
#pragma once

#include "Platform/GuardReceiver/GuardReceiver.h"
#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/MIME/MIMEType.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"

class MessageLocation;

class RelevantMessage {
public:
  static constexpr unsigned long cChunkBytes = 1024;

  // Evaluates the message at `index`, whose entry is `location`.
  RelevantMessage(unsigned long index, const MessageLocation& location);
  RelevantMessage(const RelevantMessage&) = delete;
  RelevantMessage& operator=(const RelevantMessage&) = delete;

  // Called by the field receiver when the body starts: the guard's result, where the
  // body starts (from the message's first byte) and the parsed type; the reading stops.
  void AdviceStart(const GuardResult& guardResult, unsigned long offset, MIMEType type);
  void AdviceEnd(unsigned long) {}

  GuardResult result;
  bool reading = true;
  const MessageLocation& location;
  unsigned long bodyOffset = 0;
  MIMEType contentType = MIMEType::cUnknown;

private:
  void Read(unsigned long index);
  // Not relevant as soon as one ancestor is not.
  void CheckAncestors(unsigned long index);
};

// Reads one message's header into its RelevantMessage: the "x-relevant-when" clauses
// into a guard over the agent's engine context and the Content-Type; the body is not read.
class RelevantMessageFieldReceiver : public MessageReceiver {
public:
  explicit RelevantMessageFieldReceiver(RelevantMessage& message);
  RelevantMessageFieldReceiver(const RelevantMessageFieldReceiver&) = delete;
  RelevantMessageFieldReceiver& operator=(const RelevantMessageFieldReceiver&) = delete;

  void Start(unsigned long offset) override;
  DataReceiver& StartField(unsigned long offset, ConstData name) override;
  LineReceiver& StartBody(unsigned long offset) override;
  void ReceiveEnd(unsigned long offset) override;

private:
  GuardReceiver guard;
  RelevantMessage& message;
  ContentTypeReceiver contentType;
  StructuredFieldMaker contentTypeLexer;
};
