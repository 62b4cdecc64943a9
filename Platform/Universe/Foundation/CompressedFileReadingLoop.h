// CompressedFileReadingLoop: delivers the decompressed content of a compressed file
// chunk by chunk into a buffer the caller supplies and keeps alive. Use:
//     for (CompressedFileReadingLoop loop(chunk, path); loop.Unfinished(); ++loop)
//         consume(loop.Current());
// It borrows the chunk and the path. The reader (a large object) is kept on the heap
// and may be asked for the stored CRC and the sum of what it delivered.
#pragma once

#include <memory>

#include "ConstData.h"
#include "Data.h"
#include "Platform/Compression/CompressedFileReader.h"

class FileReadingPath;

class CompressedFileReadingLoop {
public:
  static constexpr size_t cChunkSize = 2048;  // bytes per chunk of ReadCompressedFile

  explicit CompressedFileReadingLoop(Data chunk);
  CompressedFileReadingLoop(Data chunk, const FileReadingPath& path);
  CompressedFileReadingLoop(const CompressedFileReadingLoop&) = delete;
  CompressedFileReadingLoop& operator=(const CompressedFileReadingLoop&) = delete;

  // Starts the reader on the open file and reads the first chunk when there is one.
  void Start(const FileReadingPath& path);
  // Fills the chunk from its start; Current is the filled part.
  void Read();
  CompressedFileReadingLoop& operator++();

  bool Unfinished() const { return !current.IsEmpty() || reader->Unfinished(); }
  bool Finished() const { return !Unfinished(); }
  ConstData Current() const { return current; }
  CompressedFileReader& Reader() { return *reader; }

private:
  Data chunk;
  ConstData current;
  std::unique_ptr<CompressedFileReader> reader;
};
