#include "Platform/Compression/CompressedFileWriter.h"

#include <climits>
#include <cstring>

#include "Platform/Compression/CompressionErrors.h"
#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Checksums/CRC.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/StagedFile.h"

using namespace CompressedFileFormat;

CompressedFileWriter::CompressedFileWriter() { std::memset(&stream, 0, sizeof stream); }

CompressedFileWriter::CompressedFileWriter(const FileWritingPath& path) : CompressedFileWriter() { Start(path); }

CompressedFileWriter::CompressedFileWriter(const FileLocation& target) : CompressedFileWriter() { Start(target); }

// An unfinished staged file goes with the writer; its name keeps what it had.
CompressedFileWriter::~CompressedFileWriter() {
  if (streaming) deflateEnd(&stream);
}

void CompressedFileWriter::Start(const FileWritingPath& writeTo) {
  staged.reset();
  Begin(writeTo);
}

void CompressedFileWriter::Start(const FileLocation& target) {
  std::unique_ptr<StagedFile> next(new StagedFile(target));
  Begin(next->Path());
  staged = std::move(next);
}

void CompressedFileWriter::Begin(const FileWritingPath& writeTo) {
  if (streaming) {
    deflateEnd(&stream);
    streaming = false;
  }
  path = &writeTo;
  writer.Start(writeTo, 0);
  StartCRC(crc);

  unsigned char header[cHeaderLength];
  std::memcpy(header, cCompressedTag, cTagCompareLength);
  header[cTagCompareLength] = 0;
  WriteBigEndian32(header + cCRCOffset, crc);  // replaced by End
  writer << ConstData(header, sizeof header);

  std::memset(&stream, 0, sizeof stream);
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw DeflateInitError();
  streaming = true;
  stream.next_out = output;
  stream.avail_out = sizeof output;
}

void CompressedFileWriter::WriteOutput() {
  size_t used = sizeof output - stream.avail_out;
  if (used > 0) writer << ConstData(output, used);
  stream.next_out = output;
  stream.avail_out = sizeof output;
}

CompressedFileWriter& CompressedFileWriter::operator<<(ConstData bytes) {
  if (!streaming) throw DeflateError();
  ReceiveCRC(crc, bytes.Start(), bytes.Length());

  const unsigned char* next = bytes.Start();
  size_t left = bytes.Length();
  while (left > 0) {
    // zlib counts its input in unsigned int.
    uInt piece = left > UINT_MAX ? UINT_MAX : static_cast<uInt>(left);
    stream.next_in = const_cast<Bytef*>(next);
    stream.avail_in = piece;
    do {
      if (stream.avail_out == 0) WriteOutput();
      int result = deflate(&stream, Z_NO_FLUSH);
      // With all input taken and nothing pending, zlib reports that no progress was
      // possible; that is not a failure.
      if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_in == 0)) throw DeflateError();
    } while (stream.avail_in > 0 || stream.avail_out == 0);
    next += piece;
    left -= piece;
  }
  return *this;
}

void CompressedFileWriter::End() {
  // Without a stream (before Start, or after End) there is nothing to finish: deflate
  // would fail, so this is a compression failure; DeflateEndError is for ending a stream.
  if (!streaming) throw DeflateError();
  stream.next_in = nullptr;
  stream.avail_in = 0;
  int result;
  do {
    if (stream.avail_out == 0) WriteOutput();
    result = deflate(&stream, Z_FINISH);
    if (result != Z_OK && result != Z_STREAM_END) throw DeflateError();
    WriteOutput();
  } while (result != Z_STREAM_END);

  streaming = false;
  if (deflateEnd(&stream) != Z_OK) throw DeflateEndError();

  FinalCRC(crc);
  unsigned char bytes[4];
  WriteBigEndian32(bytes, crc);
  writer.SetPosition(cCRCOffset);
  writer << ConstData(bytes, sizeof bytes);
  if (staged) {
    staged->Commit();
    staged.reset();
    path = nullptr;
  }
}
