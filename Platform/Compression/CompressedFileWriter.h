// CompressedFileWriter: writes one content as a compressed file, either into an open
// file (borrowed; it must outlive the writer) or as a whole file under a name. Into an
// open file, compressed output reaches the file in whole cBlockSize blocks while
// content is added; End writes the rest and then the CRC, and a writer destroyed
// without End leaves the file incomplete, with the placeholder CRC. Under a name the
// same goes to a staging file (StagedFile) that End renames over the name, so the name
// gets a complete file or keeps its old one, whatever stops the writer before.
#pragma once

#include <cstdint>
#include <memory>
#include <zlib.h>

#include "ConstData.h"
#include "Platform/Compression/CompressedFileFormat.h"
#include "Platform/Universe/Files/FileWriter.h"

class FileLocation;
class FileWritingPath;
class StagedFile;

class CompressedFileWriter {
public:
  CompressedFileWriter();
  explicit CompressedFileWriter(const FileWritingPath& path);
  explicit CompressedFileWriter(const FileLocation& target);
  ~CompressedFileWriter();
  CompressedFileWriter(const CompressedFileWriter&) = delete;
  CompressedFileWriter& operator=(const CompressedFileWriter&) = delete;

  // Writes the tag and a placeholder CRC at byte 0 and starts the stream;
  // DeflateInitError when zlib cannot start.
  void Start(const FileWritingPath& path);
  // The same into a new staging file beside `target`; the file layer's writing errors
  // when it cannot be made. A staged file not yet ended is dropped.
  void Start(const FileLocation& target);
  // Adds content; DeflateError on a compression failure, and when no stream runs
  // (before Start or after End).
  CompressedFileWriter& operator<<(ConstData bytes);
  // Finishes the stream and writes the CRC at bytes 8 to 11; a staged file is then
  // committed under its name. DeflateError when no stream runs.
  void End();

private:
  void Begin(const FileWritingPath& path);
  void WriteOutput();

  std::unique_ptr<StagedFile> staged;  // the file being written under a name, until End

  const FileWritingPath* path = nullptr;
  FileWriter writer;
  z_stream stream;
  bool streaming = false;
  unsigned char output[CompressedFileFormat::cBlockSize];
  uint32_t crc = 0;
};
