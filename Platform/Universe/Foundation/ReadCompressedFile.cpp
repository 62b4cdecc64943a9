/*
 * Pushes decompressed chunks into a receiver. The overloads stack: message input goes through the
 * line overload and that through the data overload, so content passes LineMaker, then
 * MessageMaker, before it reaches the caller's receiver.
 */
#include "Platform/Universe/Foundation/ReadCompressedFile.h"

#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Foundation/CompressedFileReadingLoop.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/LineMaker.h"

void ReadCompressedFile(const FileLocation& location, DataReceiver& receiver) {
  FileReadingPath path(location);
  unsigned char chunk[CompressedFileReadingLoop::cChunkSize];
  CompressedFileReadingLoop loop(Data(chunk, sizeof chunk), path);
  receiver.Start();
  for (; loop.Unfinished(); ++loop) receiver.Receive(loop.Current());
  receiver.ReceiveEnd();
}

void ReadCompressedFile(const FileLocation& location, LineReceiver& receiver) {
  LineMaker lines(receiver);
  // The cast names the data overload, where the reading loop is.
  ReadCompressedFile(location, static_cast<DataReceiver&>(lines));
}

void ReadCompressedFile(const FileLocation& location, MessageReceiver& receiver) {
  MessageMaker messages(receiver);
  ReadCompressedFile(location, static_cast<LineReceiver&>(messages));
}
