#include "VYRClient/AdviceList/RelevantMessage.h"

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdviceList/CurrentMessage.h"
#include "VYRClient/Message/MessageFile.h"

namespace {

// The entries' ranges are only worth reading in the file they were made from. A file
// that a reader holds open is being read now, and one never read completely has no
// record yet: of those only the presence can be asked.
void CheckFileUnchanged(MessageFile& file) {
  bool changed = file.FileChanged();  // MessageFileError when gone
  if (changed && file.ReferenceCount() == 0 && !file.UnparsedFile()) throw MessageFileError(&file);
}

}  // namespace

RelevantMessage::RelevantMessage(unsigned long index, const MessageLocation& location) : location(location) {
  result = {location.flags.Relevant(), false, cNoFingerprint};
  Read(index);
  if (result.relevant && location.flags.Leaf()) CheckAncestors(index);
}

void RelevantMessage::Read(unsigned long index) {
  MessageFile& file = *location.file;
  CurrentMessage current(file.site->map, index);
  ReadingMessageFile(file, [&] {
    CheckFileUnchanged(file);
    OpenMessageFile open(file);
    RelevantMessageFieldReceiver fields(*this);
    MessageMaker maker(fields);
    LineMaker lines(maker);
    unsigned char chunk[cChunkBytes];
    lines.Start(0);
    for (FileReadingLoop loop(Data(chunk, sizeof chunk), file.Path(), location.range); loop.Unfinished(); ++loop) {
      lines.Receive(loop.Current());
      // Nothing of the body is wanted: no further chunk is read.
      if (!reading) break;
    }
    lines.ReceiveEnd();
  });
}

void RelevantMessage::CheckAncestors(unsigned long index) {
  const AdviceList& list = AdviceList::TheAdviceList();
  const MessageLocation* entry = &location;
  while (entry->parentDistance != 0) {
    // A stored distance reaching before the file's first entry names no ancestor.
    if (entry->parentDistance > entry->sequence || entry->parentDistance > index) {
      result = {false, false, cNoFingerprint};
      return;
    }
    index -= entry->parentDistance;
    const MessageLocation& parent = list[index];
    if (parent.file != location.file) {
      result = {false, false, cNoFingerprint};
      return;
    }
    RelevantMessage ancestor(index, parent);
    if (!ancestor.result.relevant) {
      result = {false, false, cNoFingerprint};
      return;
    }
    entry = &parent;
  }
}

void RelevantMessage::AdviceStart(const GuardResult& guardResult, unsigned long offset, MIMEType type) {
  result = guardResult;
  bodyOffset = offset;
  contentType = type;
  reading = false;
}

RelevantMessageFieldReceiver::RelevantMessageFieldReceiver(RelevantMessage& message)
    : guard(AdviceListReceiver::context), message(message), contentTypeLexer(contentType) {}

void RelevantMessageFieldReceiver::Start(unsigned long) {
  guard.Reset();
  contentType.Reset(MIMEType::cTextPlain);
}

DataReceiver& RelevantMessageFieldReceiver::StartField(unsigned long, ConstData name) {
  if (name == ConstData("x-relevant-when")) return guard;
  if (name == ConstData("content-type")) return contentTypeLexer(contentType);
  return DataReceiver::ignore;
}

LineReceiver& RelevantMessageFieldReceiver::StartBody(unsigned long offset) {
  guard.Test(message.result);
  message.AdviceStart(guard.Result(), offset, contentType.type);
  return LineReceiver::ignore;
}

void RelevantMessageFieldReceiver::ReceiveEnd(unsigned long offset) { message.AdviceEnd(offset); }
