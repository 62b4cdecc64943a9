/*
 * All four forms run through Drive, which opens the file and sends Start, the chunks in order and
 * ReceiveEnd. The line forms put a LineMaker between Drive and the caller's receiver.
 */
#include "Platform/Universe/Files/ReadFile.h"

#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Receivers/LineMaker.h"

namespace {

// A null end means no upper bound; being a pointer, it keeps an end of 0 a real bound.
void Drive(const FileLocation& file, DataReceiver& receiver, unsigned long start, const unsigned long* end) {
  FileReadingPath path(file);
  receiver.Start();
  unsigned char chunk[cReadFileChunkBytes];
  FileReadingLoop loop(Data(chunk, sizeof chunk));
  if (end != nullptr)
    loop.Start(path, start, *end);
  else
    loop.Start(path, start);
  // The chunk buffer belongs to this call, so a receiver must copy bytes it wants to keep.
  for (; loop.Unfinished(); ++loop) receiver.Receive(loop.Current());
  receiver.ReceiveEnd();
  path.Close();
}

}  // namespace

void ReadFile(const FileLocation& file, DataReceiver& receiver, unsigned long start) {
  Drive(file, receiver, start, nullptr);
}

void ReadFile(const FileLocation& file, DataReceiver& receiver, unsigned long start, unsigned long end) {
  Drive(file, receiver, start, &end);
}

void ReadFile(const FileLocation& file, LineReceiver& receiver, unsigned long start) {
  LineMaker lines(receiver);
  Drive(file, lines, start, nullptr);
}

void ReadFile(const FileLocation& file, LineReceiver& receiver, unsigned long start, unsigned long end) {
  LineMaker lines(receiver);
  Drive(file, lines, start, &end);
}
