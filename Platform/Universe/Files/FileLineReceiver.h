// FileLineReceiver: a LineReceiver that runs each piece of a line through a DataFilter
// into a FileDataReceiver, dropping the line breaks, so the file receives the filtered
// lines joined without separators (a block of encoded lines becomes one binary file).
// Both the receiver and the filter are borrowed.
#pragma once

#include <cstddef>

#include "Platform/Universe/Basics/DataFilter.h"
#include "Platform/Universe/Files/FileDataReceiver.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class FileLineReceiver : public LineReceiver {
public:
  // Filtered output of one Receive beyond this is dropped.
  static constexpr size_t cLineBufferBytes = 256;

  FileLineReceiver(FileDataReceiver& receiver, DataFilter& filter) : receiver(&receiver), filter(&filter) {}
  void Receive(ConstData line) override;

private:
  FileDataReceiver* receiver;
  DataFilter* filter;
};
