/*
 * Passes a compressed file through one reused chunk, so each Read overwrites what Current showed
 * before.
 */
#include "Platform/Universe/Foundation/CompressedFileReadingLoop.h"

#include "Platform/Universe/Basics/Buffer.h"

CompressedFileReadingLoop::CompressedFileReadingLoop(Data chunk) : chunk(chunk), reader(new CompressedFileReader) {}

CompressedFileReadingLoop::CompressedFileReadingLoop(Data chunk, const FileReadingPath& path)
    : CompressedFileReadingLoop(chunk) {
  Start(path);
}

void CompressedFileReadingLoop::Start(const FileReadingPath& path) {
  // Drops the view of an earlier file, which would otherwise keep Unfinished true when the new one
  // is empty.
  current = ConstData();
  reader->Start(path);
  if (reader->Unfinished()) Read();
}

void CompressedFileReadingLoop::Read() {
  Buffer buffer(chunk);
  *reader >> buffer;
  current = buffer.Written();
}

CompressedFileReadingLoop& CompressedFileReadingLoop::operator++() {
  // The reader may finish while its last chunk is still unconsumed; emptying current one step
  // later ends the loop after that chunk.
  if (reader->Finished())
    current = ConstData();
  else
    Read();
  return *this;
}
