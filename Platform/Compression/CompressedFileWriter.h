// CompressedFileWriter: writes one content as a compressed file into an open file
// (borrowed; it must outlive the writer). Compressed output reaches the file in whole
// cBlockSize blocks while content is added; End writes the rest and then the CRC.
// A writer destroyed without End leaves the file incomplete, with the placeholder CRC.
#pragma once

#include <cstdint>
#include <zlib.h>

#include "ConstData.h"
#include "Platform/Compression/CompressedFileFormat.h"
#include "Platform/Universe/Files/FileWriter.h"

class FileWritingPath;

class CompressedFileWriter {
public:
  CompressedFileWriter();
  explicit CompressedFileWriter(const FileWritingPath& path);
  ~CompressedFileWriter();
  CompressedFileWriter(const CompressedFileWriter&) = delete;
  CompressedFileWriter& operator=(const CompressedFileWriter&) = delete;

  // Writes the tag and a placeholder CRC at byte 0 and starts the stream;
  // DeflateInitError when zlib cannot start.
  void Start(const FileWritingPath& path);
  // Adds content; DeflateError on a compression failure.
  CompressedFileWriter& operator<<(ConstData bytes);
  // Finishes the stream and writes the CRC at bytes 8 to 11.
  void End();

private:
  void WriteOutput();

  const FileWritingPath* path = nullptr;
  FileWriter writer;
  z_stream stream;
  bool streaming = false;
  unsigned char output[CompressedFileFormat::cBlockSize];
  uint32_t crc = 0;
};
