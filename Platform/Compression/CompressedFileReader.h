// CompressedFileReader: reads the content of a compressed file (compressed or stored
// form) from an open file (borrowed; it must outlive the reader). Every byte it hands
// out also goes through its checksum receiver, so after the whole content the caller
// can compare the sum with the stored CRC (VerifyContent does both checks). The input
// buffer lives inside the object, so a reader is large: keep it on the heap or in a
// long-lived object.
#pragma once

#include <cstdint>
#include <zlib.h>

#include "Data.h"
#include "Platform/Compression/CompressedFileFormat.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Checksums/ChecksumReceiver.h"
#include "Platform/Universe/Files/FileReader.h"

class FileReadingPath;

class CompressedFileReader {
public:
  CompressedFileReader();
  explicit CompressedFileReader(const FileReadingPath& path);
  ~CompressedFileReader();
  CompressedFileReader(const CompressedFileReader&) = delete;
  CompressedFileReader& operator=(const CompressedFileReader&) = delete;

  // Reads the header from byte 0: FileStartingBytesNotRecognized for an unknown tag,
  // UnexpectedEndOfCompressedFile for a header cut short.
  void Start(const FileReadingPath& path);

  // Fills the whole range; UnexpectedEndOfCompressedFile when the content ends first,
  // FormatError for a corrupt stream or bytes after its end.
  CompressedFileReader& operator>>(Data range);
  // Fills as much of the buffer's room as the content still holds and advances its
  // cursor; at the end of the content it delivers fewer bytes, down to none.
  CompressedFileReader& operator>>(Buffer& buffer);

  // Whether content remains to be read.
  bool Unfinished() const;
  bool Finished() const { return !Unfinished(); }

  uint32_t StoredCRC() const { return storedCRC; }
  ChecksumReceiver& Checksum() { return checksum; }
  void CalcCrc(const unsigned char* bytes, size_t length) { checksum.Receive(ConstData(bytes, length)); }

  // After reading the whole content: FormatError unless the reader is finished and
  // the sum of what it delivered equals the stored CRC.
  void VerifyContent();

private:
  bool Refill();
  // Inflates into the next `room` bytes at `into`; returns the count delivered. With
  // whole, running out of content is UnexpectedEndOfCompressedFile.
  size_t Inflate(unsigned char* into, size_t room, bool whole);
  void EndInflation();

  z_stream stream;
  const FileReadingPath* path = nullptr;
  FileReader reader;
  unsigned char inputBytes[CompressedFileFormat::cBlockSize];
  bool compressed = false;
  bool inflating = false;    // an inflate stream is initialised
  bool streamEnded = false;  // the zlib stream reported its end
  uint32_t storedCRC = 0;
  ChecksumReceiver checksum;
};
