// FileWriterCloser: a LineReceiver that writes each line's bytes into an open file from
// its start, and the chosen separator for each line break. It borrows the open file,
// which outlives it; the caller decides when the file is complete.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class FileWriterCloser : public LineReceiver {
public:
  static const ConstData cr;
  static const ConstData lf;
  static const ConstData crlf;
  static const ConstData space;
  static const ConstData nothing;

  FileWriterCloser(FileWritingPath& path, ConstData separator) : separator(separator), path(path), writer(path, 0) {}

  // Writes from the file's start.
  void Start(unsigned long) override { writer.Start(path, 0); }
  void Receive(ConstData bytes) override { writer << bytes; }
  void ReceiveLineBreak(Range<unsigned long>) override { writer << separator; }
  void ReceiveEnd(unsigned long) override {}

private:
  ConstData separator;
  FileWritingPath& path;
  FileWriter writer;
};
