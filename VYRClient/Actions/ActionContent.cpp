#include "VYRClient/Actions/ActionContent.h"

#include <algorithm>

#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/AdviceList/AdviceListMaker.h"

namespace {

constexpr unsigned long cReadChunkBytes = 4096;

MIMEType Named(MIMEMajorType major, const char* subtype) { return MIMEType::Lookup(major, ConstData(subtype)); }

bool IsDescriptionType(MIMEType type) {
  return type == Named(MIMEMajorType::cText, "plain") || type == Named(MIMEMajorType::cText, "html");
}

bool IsScriptPartType(MIMEType type) {
  static const char* const cSubtypes[] = {
      "x-sorvel-windows-findfile", "x-sorvel-windows-shell",  "x-sorvel-windows-edit",
      "x-sorvel-windows-registry", "x-sorvel-windows-script", "x-vantir-teskclient-action",
  };
  for (const char* subtype : cSubtypes)
    if (type == Named(MIMEMajorType::cApplication, subtype)) return true;
  return false;
}

ConstData Trimmed(ConstData text) {
  const unsigned char* start = text.Start();
  const unsigned char* end = text.End();
  while (start < end && (*start == ' ' || *start == '\t')) ++start;
  while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
  return ConstData(start, end);
}

// Holds one reference on the content file while it is read.
class OpenedFile {
public:
  explicit OpenedFile(MessageFile& file) : file(file) { file.Open(); }
  ~OpenedFile() { file.Close(); }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

private:
  MessageFile& file;
};

}  // namespace

void ActionContent::StartBody(MIMEType type) {
  if (!firstBodyPending) return;
  firstBodyPending = false;
  const bool known = IsDescriptionType(type) ||
                     type == Named(MIMEMajorType::cApplication, "x-vantir-teskclient-analysis") ||
                     type == MIMEType::cMultipartMixed || type == Named(MIMEMajorType::cMultipart, "related");
  if (!known) throw MessageFormatError();
  topType = type;
}

void ActionContent::ReceiveEnd(const ActionContentItem& item) {
  const auto describe = [this](const ActionContentItem& part) {
    descriptionFound = true;
    descriptionBodyStart = part.bodyStart;
    descriptionEnd = part.end;
    subject = part.subject;
  };
  if (IsDescriptionType(topType) || topType == Named(MIMEMajorType::cApplication, "x-vantir-teskclient-analysis")) {
    describe(item);
  } else if (topType == MIMEType::cMultipartMixed) {
    if (!descriptionFound)
      describe(item);
    else
      furtherParts.Allocate(item);
  } else if (topType == Named(MIMEMajorType::cMultipart, "related")) {
    if (IsDescriptionType(item.type))
      describe(item);
    else if (IsScriptPartType(item.type))
      furtherParts.Allocate(item);
    else if (item.type != topType)
      throw MessageFormatError();
  } else {
    throw MessageFormatError();
  }
}

ActionContentFiller::ActionContentFiller(ActionContent& content, MessageFile& file, unsigned long start,
                                         unsigned long length)
    : content(content) {
  OpenedFile opened(file);
  AdviceMaker maker(*this);
  const MessageFileReadingPath reading(file);
  char chunk[cReadChunkBytes];
  maker.StartFile();
  for (unsigned long done = 0; done < length;) {
    const unsigned long n = std::min(cReadChunkBytes, length - done);
    reading.Read(start + done, chunk, n);
    maker.Receive(ConstData(chunk, n));
    done += n;
  }
  maker.EndFile();
}

void ActionContentFiller::Start(unsigned long position) {
  DigestReceiver::Start(position);
  open.Allocate(static_cast<uint32_t>(position));
}

DataReceiver& ActionContentFiller::StartField(unsigned long, ConstData name) {
  if (name == ConstData("content-type")) return ContentTypeField();
  if (name == ConstData("subject")) {
    subjectBuffer.Reset();
    return Collect(subjectBuffer);
  }
  if (name == ConstData("content-id")) {
    contentIdBuffer.Reset();
    return Collect(contentIdBuffer);
  }
  return DataReceiver::ignore;
}

LineReceiver& ActionContentFiller::StartBody(unsigned long position) {
  LineReceiver& body = DigestReceiver::StartLeafBody(position);
  if (open.IsEmpty()) return body;
  ActionContentItem& item = open[open.Count() - 1];
  item.bodyStarted = true;
  item.depth = depth;
  item.type = currentType;
  item.bodyStart = item.end = static_cast<uint32_t>(position);
  item.subject = Stringy(subjectBuffer.Written());
  item.contentId = Stringy(Trimmed(contentIdBuffer.Written()));
  content.StartBody(item.type);
  return body;
}

void ActionContentFiller::ReceiveEnd(unsigned long position) {
  DigestReceiver::ReceiveLeafEnd(position);
  if (open.IsEmpty()) return;
  ActionContentItem& item = open[open.Count() - 1];
  item.ended = true;
  item.end = static_cast<uint32_t>(position);
  content.ReceiveEnd(item);
  open.Release();
}
