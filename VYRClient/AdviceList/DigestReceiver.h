// DigestReceiver: walks the nesting of a content file. Every message, containers
// included, is one Start ... ReceiveEnd. multipart/signed is split and only its first
// part read (as one message); multipart/digest is split and every part read as a
// message; message/rfc822 is read as one message; anything else is a leaf. A message
// without a Content-Type field is message/rfc822 inside a multipart/digest and
// text/plain elsewhere (the outermost message included). The parsers of each nesting
// level are kept on stacks whose elements never move.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ExtensibleArray.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/MIME/MIMEType.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/MIME/MultipartSplitter.h"
#include "Platform/Universe/MIME/SignatureRemover.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"
#include "Platform/Universe/Receivers/BufferFiller.h"

// Container levels open inside one another, at most, as for mastheads. Every open level
// adds to the depth of each call on a line and to the work per line, so one file of
// messages in messages must neither run the stack out nor take minutes to read.
constexpr size_t cContentNestingLimit = 16;  // levels

// A content file nested more deeply than cContentNestingLimit: a format error of that
// file.
class __attribute__((visibility("default"))) ContentNestedTooDeeply : public FormatError {};

class DigestReceiver : public MessageReceiver {
public:
  DigestReceiver();
  DigestReceiver(const DigestReceiver&) = delete;
  DigestReceiver& operator=(const DigestReceiver&) = delete;

  void Start(unsigned long offset) override;
  void EndField(unsigned long) override {}
  LineReceiver& StartBody(unsigned long offset) override;
  void ReceiveEnd(unsigned long offset) override;
  // The variant that splits one message into its parts: message/rfc822 nests one
  // message, multipart/mixed, multipart/related and unnamed multipart subtypes nest
  // their parts, anything else is a leaf.
  virtual LineReceiver& StartLeafBody(unsigned long offset);
  virtual void ReceiveLeafEnd(unsigned long offset);
  virtual void Reset();

  bool leaf = false;
  uint32_t depth = 0;
  unsigned long messageStart = 0;
  unsigned long currentOffset = 0;

protected:
  // The Content-Type parser, to be returned for "content-type".
  DataReceiver& ContentTypeField() { return contentTypeLexer(contentType); }
  // Collects a field value into a buffer; bytes beyond it are dropped.
  DataReceiver& Collect(Buffer& buffer) { return filler(buffer); }

  ContentTypeReceiver contentType;
  StructuredFieldMaker contentTypeLexer;
  MIMEType currentType = MIMEType::cMessageRFC822;

private:
  enum class Nesting { cNone, cMessage, cSplitMessage, cSignedMessage };
  Nesting NestingOf(MIMEType type) const;
  Nesting LeafNestingOf(MIMEType type) const;
  LineReceiver& Push(Nesting nesting);
  void Pop(Nesting nesting);

  ExtensibleArray<MIMEType, 16> savedTypes;
  ExtensibleArray<MultipartSplitter, 8> splitters;
  ExtensibleArray<MessageMaker, 8> makers;
  ExtensibleArray<SignatureRemover, 4> removers;
  BufferFiller filler;
};
