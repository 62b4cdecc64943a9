/*
 * Turns nested MIME content into a chain of line receivers, one group of parsers for each open
 * container. Start saves the enclosing type and sets the default for the new message, StartBody or
 * StartLeafBody picks a nesting from the type read and has Push build its parsers, and the
 * matching end call pops them and restores the saved type. The two pairs sort types by different
 * tables, so a message begun with one must end with the same one. Reset has to run before a new
 * file, as the stacks carry over between calls.
 */
#include "VYRClient/AdviceList/DigestReceiver.h"

DigestReceiver::DigestReceiver() : contentTypeLexer(contentType) { contentType.Reset(MIMEType::cTextPlain); }

void DigestReceiver::Reset() {
  leaf = false;
  depth = 0;
  messageStart = currentOffset = 0;
  removers.ReleaseAll();
  splitters.ReleaseAll();
  makers.ReleaseAll();
  savedTypes.ReleaseAll();
  contentType.Reset(MIMEType::cTextPlain);
  // The outermost message is read as a message.
  currentType = MIMEType::cMessageRFC822;
}

void DigestReceiver::Start(unsigned long offset) {
  leaf = false;
  ++depth;
  // The enclosing type is pushed first because the next statement reads it back from the top:
  // under multipart/digest the default becomes message/rfc822, under multipart/mixed it becomes
  // text/plain.
  savedTypes.Allocate(currentType);
  currentType = savedTypes[savedTypes.Count() - 1] == MIMEType::cMultipartDigest ? MIMEType::cMessageRFC822
                                                                                 : MIMEType::cTextPlain;
  contentType.Reset(currentType);
  messageStart = currentOffset = offset;
}

DigestReceiver::Nesting DigestReceiver::NestingOf(MIMEType type) const {
  if (type == MIMEType::cMultipartSigned) return Nesting::cSignedMessage;
  if (type == MIMEType::cMessageRFC822) return Nesting::cMessage;
  if (type == MIMEType::cMultipartDigest) return Nesting::cSplitMessage;
  return Nesting::cNone;
}

DigestReceiver::Nesting DigestReceiver::LeafNestingOf(MIMEType type) const {
  if (type == MIMEType::cMessageRFC822) return Nesting::cMessage;
  if (type.Major() == MIMEMajorType::cMultipart) {
    // mixed, related, and a subtype without a name of its own (the last of the table).
    MIMEType unknown = MIMEType::Lookup(MIMEMajorType::cMultipart, ConstData("x-unknown-subtype"));
    MIMEType related = MIMEType::Lookup(MIMEMajorType::cMultipart, ConstData("related"));
    if (type == MIMEType::cMultipartMixed || type == related || type == unknown) return Nesting::cSplitMessage;
  }
  return Nesting::cNone;
}

LineReceiver& DigestReceiver::Push(Nesting nesting) {
  if (nesting == Nesting::cNone) return LineReceiver::ignore;
  // Each open level holds one message maker.
  if (makers.Count() >= cContentNestingLimit) throw ContentNestedTooDeeply();
  const ConstData boundary = contentType.boundary.Written();
  switch (nesting) {
    case Nesting::cSignedMessage: {
      // Built from the inside out, since each receiver is given the one it feeds: splitter to
      // remover to maker, and from there back to this object.
      MessageMaker& maker = makers.Allocate(*this);
      SignatureRemover& remover = removers.Allocate(maker);
      return splitters.Allocate()(remover, boundary);
    }
    case Nesting::cMessage:
      return makers.Allocate(*this);
    case Nesting::cSplitMessage: {
      MessageMaker& maker = makers.Allocate(*this);
      return splitters.Allocate()(maker, boundary);
    }
    case Nesting::cNone:
      break;
  }
  return LineReceiver::ignore;
}

// Must get the nesting that Push got for the same message; another value would release parsers
// that belong to an outer level still being read.
void DigestReceiver::Pop(Nesting nesting) {
  switch (nesting) {
    case Nesting::cSignedMessage:
      splitters.Release();
      makers.Release();
      removers.Release();
      break;
    case Nesting::cMessage:
      makers.Release();
      break;
    case Nesting::cSplitMessage:
      splitters.Release();
      makers.Release();
      break;
    case Nesting::cNone:
      break;
  }
}

LineReceiver& DigestReceiver::StartBody(unsigned long offset) {
  currentOffset = offset;
  // Kept apart from contentType, which every nested Start resets, so that ReceiveEnd can work out
  // the same nesting again.
  currentType = contentType.type;
  Nesting nesting = NestingOf(currentType);
  if (nesting == Nesting::cNone) {
    leaf = true;
    return LineReceiver::ignore;
  }
  return Push(nesting);
}

void DigestReceiver::ReceiveEnd(unsigned long offset) {
  currentOffset = offset;
  leaf = true;
  if (depth > 0) --depth;
  // Nested messages have put currentType back by now, so it is this message's own type. Pop has to
  // come before the restore below, which replaces it with the parent's.
  Nesting nesting = NestingOf(currentType);
  if (nesting != Nesting::cNone) {
    Pop(nesting);
    leaf = false;
  }
  if (!savedTypes.IsEmpty()) {
    currentType = savedTypes[savedTypes.Count() - 1];
    savedTypes.Release();
  }
}

LineReceiver& DigestReceiver::StartLeafBody(unsigned long offset) {
  currentOffset = offset;
  currentType = contentType.type;
  Nesting nesting = LeafNestingOf(currentType);
  if (nesting == Nesting::cNone) {
    leaf = true;
    return LineReceiver::ignore;
  }
  return Push(nesting);
}

void DigestReceiver::ReceiveLeafEnd(unsigned long offset) {
  currentOffset = offset;
  if (depth > 0) --depth;
  Nesting nesting = LeafNestingOf(currentType);
  Pop(nesting);
  // After a split message neither branch runs, so leaf keeps what the last part left, for example
  // true after a text part.
  if (nesting == Nesting::cNone)
    leaf = true;
  else if (nesting == Nesting::cMessage)
    leaf = false;
  if (!savedTypes.IsEmpty()) {
    currentType = savedTypes[savedTypes.Count() - 1];
    savedTypes.Release();
  }
}
