// MemoryFileCloser: a LineReceiver that writes each line into a MemoryFile (borrowed)
// followed by a chosen line break instead of the one received. The shared breaks are
// process-wide constants.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Foundation/MemoryFile.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class MemoryFileCloser : public LineReceiver {
public:
  static const ConstData cr;
  static const ConstData lf;
  static const ConstData crlf;
  static const ConstData space;
  static const ConstData nothing;

  MemoryFileCloser(MemoryFile& file, ConstData lineBreak) : lineBreak(lineBreak), file(file) {}

  void Start(unsigned long) override { file.Start(); }
  void Receive(ConstData line) override { file << line; }
  void ReceiveLineBreak(Range<unsigned long>) override { file << lineBreak; }
  void ReceiveEnd(unsigned long) override {}

private:
  ConstData lineBreak;
  MemoryFile& file;
};
