/*
 * Turns the nested messages of a file-list document into items. FileListMaker opens the multipart
 * layers and sends each directory part to FileListPartMaker, which parses a text/plain body as a
 * message of its own and feeds that to FileListEntryMaker. The entry maker gathers the fields in
 * fixed buffers and decides about the item only when the entry ends. Receivers are bound through
 * operator() before a read, and each Start clears what the previous message left.
 */
#include "Platform/FileList/FileListMaker.h"

#include <string>

#include "Platform/FileList/FileListErrors.h"
#include "Platform/FileList/STDFileList/STDFileItem.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Time/TextToTime.h"
#include "Platform/Universe/URLs/URLDecoder.h"

void (*FileListEntryMaker::trace)(const char*) = nullptr;

namespace {
// Default targets, so that a maker not yet bound still points at a receiver, one that does
// nothing.
FileListHeaderReceiver noHeaders;
FileListEntryReceiver noEntries;
// Stands for any folder: the checked join only judges the name.
const FileLocation& AnyFolder() {
  static const FileLocation folder("/");
  return folder;
}
}  // namespace

FileListEntryMaker::FileListEntryMaker()
    : entries(&noEntries),
      url(urlBytes, cTextCapacity),
      name(nameBytes, cTextCapacity),
      type(typeBytes, cTypeCapacity),
      modified(modifiedBytes, cTextCapacity),
      hash(hashBytes, cTextCapacity) {}

MessageReceiver& FileListEntryMaker::operator()(FileListEntryReceiver& receiver) {
  entries = &receiver;
  return *this;
}

void FileListEntryMaker::Start(unsigned long) {
  url.Reset();
  name.Reset();
  type.Reset();
  modified.Reset();
  hash.Reset();
  size = 0;
}

DataReceiver& FileListEntryMaker::StartField(unsigned long, ConstData field) {
  if (field == ConstData("url")) return filler(url);
  if (field == ConstData("name")) return filler(name);
  if (field == ConstData("type")) return filler(type);
  if (field == ConstData("modified")) return filler(modified);
  if (field == ConstData("size")) return integer(size);
  // Both names fill the same buffer, decoded from hex to raw bytes, which ReceiveEnd wraps as the
  // digest.
  if (field == ConstData("hash") || field == ConstData("sha1")) return filler(hash, hex());
  return DataReceiver::ignore;
}

LineReceiver& FileListEntryMaker::StartBody(unsigned long) { return LineReceiver::ignore; }

void FileListEntryMaker::ReceiveEnd(unsigned long) {
  // Size and hash are not required: without them the item is delivered with size 0 and an empty
  // digest.
  if (type.Written() != ConstData("FILE") || url.Written().IsEmpty() || name.Written().IsEmpty() ||
      modified.Written().IsEmpty())
    return;
  // Decoding comes before the cut at the last slash, so an encoded slash separates too:
  // "a%2Fb.txt" becomes "a/b.txt" and then "b.txt".
  const Stringy itemName = STDFileItem::ConditionNameComponent(URLToStringy(name.Written()));
  try {
    // Decoding can make "..", an empty name or one with a backslash or NUL: such an
    // item could never be stored inside the site folder, so it is not delivered.
    MakeCheckedFileLocation(AnyFolder(), ConstData(itemName));
  } catch (const BadFileNameError&) {
    if (trace)
      trace((std::string("File list item with an unusable name dropped: ") +
             std::string(reinterpret_cast<const char*>(name.Written().Start()), name.Written().Length()))
                .c_str());
    return;
  }
  // Item times are compared for exact equality, and STDFileList rounds the times of local files
  // with the same function; an unrounded time here could make an unchanged file look modified.
  const Instant time = FileItem::RoundToFileSystem(Instant(TextToTime(modified.Written())));
  entries->ReceiveFileListEntry(
      STDFileItem(URL(url.Written()), ConstData(itemName), time, size, OpenSSLHashValue(hash.Written())));
}

FileListPartMaker::FileListPartMaker() : contentTypeLexer(contentType), entryMessages(entry) {}

MessageReceiver& FileListPartMaker::operator()(FileListEntryReceiver& entries) {
  entry(entries);
  return *this;
}

// MIME takes a part without a Content-Type as text/plain, so such a part is read as an entry.
void FileListPartMaker::Start(unsigned long) { contentType.Reset(MIMEType::cTextPlain); }

DataReceiver& FileListPartMaker::StartField(unsigned long, ConstData field) {
  if (field == ConstData("content-type")) return contentTypeLexer(contentType);
  return DataReceiver::ignore;
}

LineReceiver& FileListPartMaker::StartBody(unsigned long) {
  if (contentType.type == MIMEType::cTextPlain) return entryMessages(entry);
  return LineReceiver::ignore;
}

FileListMaker::FileListMaker() : headers(&noHeaders), contentTypeLexer(contentType) {}

MessageReceiver& FileListMaker::operator()(FileListHeaderReceiver& headerReceiver, FileListEntryReceiver& entries) {
  headers = &headerReceiver;
  parts(entries);
  // A read that ended in an exception can leave levels open; they must not count towards the
  // nesting limit of the next read.
  levels.clear();
  headers->Reset();
  contentType.Reset(MIMEType::cTextPlain);
  return *this;
}

void FileListMaker::Start(unsigned long) {
  headers->Reset();
  // No Content-Type is no file list.
  contentType.Reset(MIMEType::cTextPlain);
}

DataReceiver& FileListMaker::StartField(unsigned long position, ConstData name) {
  if (name == ConstData("content-type")) return contentTypeLexer(contentType);
  return headers->StartField(position, name);
}

LineReceiver& FileListMaker::StartBody(unsigned long) {
  const ConstData boundary = contentType.boundary.Written();
  if (contentType.type == cMultipartXDirectory2) {
    // Each level lives on the heap, so references to it stay valid when the vector grows. The
    // directory needs no limit check, because its parts go to FileListPartMaker, which opens no
    // levels.
    levels.push_back(std::make_unique<FileListLevel>(parts));
    FileListLevel& level = *levels.back();
    return level.splitter(level.messages, boundary);
  }
  // The parts of a signed wrapper come back to this same object, which is how wrappers nest. With
  // 16 levels open a further wrapper is refused, while a directory inside the sixteenth still
  // opens.
  if (contentType.type == MIMEType::cMultipartSigned && levels.size() < cFileListNestingLimit) {
    levels.push_back(std::make_unique<FileListLevel>(*this));
    FileListLevel& level = *levels.back();
    return level.splitter(level.remover, boundary);
  }
  throw NotAFileList();
}

void FileListMaker::ReceiveEnd(unsigned long) {
  if (!levels.empty()) levels.pop_back();
}
