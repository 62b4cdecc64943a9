// The message receivers of a file-list document. FileListMaker takes the document (a
// multipart/x-directory2 message, possibly inside multipart/signed wrappers whose
// signature parts are dropped) and hands the header fields to the header receiver;
// FileListPartMaker picks the text/plain parts; FileListEntryMaker reads one entry part's
// fields and delivers the item. The receivers are borrowed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Platform/FileList/FileListReceivers.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/HexDecoder.h"
#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/MIME/MIMEType.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/MIME/MultipartSplitter.h"
#include "Platform/Universe/MIME/SignatureRemover.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"
#include "Platform/Universe/Receivers/BufferFiller.h"
#include "Platform/Universe/Receivers/IntegerMaker.h"

constexpr MIMEType cMultipartXDirectory2{MIMEMajorType::cMultipart, 13};

// Signed wrappers opened inside one another, at most, so a document of wrappers in
// wrappers cannot run the stack out.
constexpr size_t cFileListNestingLimit = 16;

class FileListEntryMaker : public MessageReceiver {
public:
  static constexpr size_t cTextCapacity = 256;
  static constexpr size_t cTypeCapacity = 6;

  FileListEntryMaker();
  FileListEntryMaker(const FileListEntryMaker&) = delete;
  FileListEntryMaker& operator=(const FileListEntryMaker&) = delete;

  MessageReceiver& operator()(FileListEntryReceiver& entries);

  void Start(unsigned long position) override;
  DataReceiver& StartField(unsigned long position, ConstData name) override;
  LineReceiver& StartBody(unsigned long position) override;
  // Delivers the item when its type is "FILE" and its URL, name and time are given, and
  // its name is one a folder may hold.
  void ReceiveEnd(unsigned long position) override;

  // Where an item dropped for its name is traced; the agent installs its debug trace.
  // Null traces nothing.
  static void (*trace)(const char* text);

private:
  FileListEntryReceiver* entries;
  unsigned char urlBytes[cTextCapacity];
  unsigned char nameBytes[cTextCapacity];
  unsigned char typeBytes[cTypeCapacity];
  unsigned char modifiedBytes[cTextCapacity];
  unsigned char hashBytes[cTextCapacity];
  Buffer url, name, type, modified, hash;
  unsigned long size = 0;
  IntegerMaker integer;
  BufferFiller filler;
  HexDecoder hex;
};

class FileListPartMaker : public MessageReceiver {
public:
  FileListPartMaker();
  FileListPartMaker(const FileListPartMaker&) = delete;
  FileListPartMaker& operator=(const FileListPartMaker&) = delete;

  MessageReceiver& operator()(FileListEntryReceiver& entries);

  void Start(unsigned long position) override;
  DataReceiver& StartField(unsigned long position, ConstData name) override;
  LineReceiver& StartBody(unsigned long position) override;

private:
  ContentTypeReceiver contentType;
  StructuredFieldMaker contentTypeLexer;
  FileListEntryMaker entry;
  MessageMaker entryMessages;
};

// One open level: the splitter of a multipart body and what its parts go to.
struct FileListLevel {
  explicit FileListLevel(MessageReceiver& inner) : messages(inner), remover(messages) {}

  MultipartSplitter splitter;
  MessageMaker messages;
  SignatureRemover remover;
};

class FileListMaker : public MessageReceiver {
public:
  FileListMaker();
  FileListMaker(const FileListMaker&) = delete;
  FileListMaker& operator=(const FileListMaker&) = delete;

  // Binds the receivers, resets the header receiver, drops any open level.
  MessageReceiver& operator()(FileListHeaderReceiver& headers, FileListEntryReceiver& entries);

  // Resets the header receiver: only the innermost message's fields count.
  void Start(unsigned long position) override;
  DataReceiver& StartField(unsigned long position, ConstData name) override;
  // NotAFileList unless multipart/x-directory2 or multipart/signed (within the limit).
  LineReceiver& StartBody(unsigned long position) override;
  void ReceiveEnd(unsigned long position) override;

private:
  FileListHeaderReceiver* headers;
  ContentTypeReceiver contentType;
  StructuredFieldMaker contentTypeLexer;
  FileListPartMaker parts;
  std::vector<std::unique_ptr<FileListLevel>> levels;
};
