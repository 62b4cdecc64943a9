// The receivers a file-list read feeds: the list's header fields and its delivered entries.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Receivers/DataReceiver.h"

class STDFileItem;

class FileListHeaderReceiver {
public:
  virtual ~FileListHeaderReceiver() = default;
  // A new (inner) message begins: forget what was collected.
  virtual void Reset() {}
  // The receiver of the value of the field of the given lower-case name.
  virtual DataReceiver& StartField(unsigned long, ConstData) { return DataReceiver::ignore; }
};

class FileListEntryReceiver {
public:
  virtual ~FileListEntryReceiver() = default;
  virtual void ReceiveFileListEntry(const STDFileItem&) {}
};
