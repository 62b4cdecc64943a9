/*
 * Start reads the header and picks the form, which decides where both extraction operators get
 * their bytes: from Inflate, or straight from the file reader. Inflate calls Refill for a new
 * block of input whenever zlib has used up the last. Either way the bytes then pass through the
 * checksum, which VerifyContent compares with the header's CRC, so that call belongs after the
 * last read.
 */
#include "Platform/Compression/CompressedFileReader.h"

#include <climits>
#include <cstring>

#include "Platform/Compression/CompressionErrors.h"
#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Files/FileReadingPath.h"

using namespace CompressedFileFormat;

CompressedFileReader::CompressedFileReader() { std::memset(&stream, 0, sizeof stream); }

CompressedFileReader::CompressedFileReader(const FileReadingPath& path) : CompressedFileReader() { Start(path); }

CompressedFileReader::~CompressedFileReader() { EndInflation(); }

// The flag lets Start and the destructor both call this whether or not a stream was set up, and
// keeps inflateEnd to one call per inflateInit.
void CompressedFileReader::EndInflation() {
  if (inflating) {
    inflateEnd(&stream);
    inflating = false;
  }
}

void CompressedFileReader::Start(const FileReadingPath& readFrom) {
  EndInflation();
  path = &readFrom;
  reader.Start(readFrom, 0);
  compressed = false;
  streamEnded = false;
  checksum.Reset();

  // A file too short for its header is a format failure, like a wrong tag, so a
  // caller that falls back to a plain file on FormatError does so here too.
  unsigned char header[cHeaderLength];
  Buffer headerBuffer(header, sizeof header);
  while (!headerBuffer.IsFull()) {
    size_t before = headerBuffer.WrittenLength();
    reader >> headerBuffer;
    // A pass that adds nothing ends the loop; otherwise a 5-byte file would never fill the 12-byte
    // buffer.
    if (headerBuffer.WrittenLength() == before) break;
  }
  size_t got = headerBuffer.WrittenLength();
  bool isCompressed = got >= cTagCompareLength && std::memcmp(header, cCompressedTag, cTagCompareLength) == 0;
  bool isStored = got >= cTagCompareLength && std::memcmp(header, cStoredTag, cTagCompareLength) == 0;
  // The tag is judged before the length: 9 bytes starting with a known tag are a header cut short,
  // while 5 bytes match neither tag.
  if (!isCompressed && !isStored) throw FileStartingBytesNotRecognized();
  if (got < cHeaderLength) throw UnexpectedEndOfCompressedFile();
  storedCRC = ReadBigEndian32(header + cCRCOffset);

  if (isCompressed) {
    std::memset(&stream, 0, sizeof stream);
    stream.next_in = inputBytes;
    stream.avail_in = 0;
    if (inflateInit(&stream) != Z_OK) throw FormatError();
    inflating = true;
    compressed = true;
  }
}

// Overwrites inputBytes from its start, so it may run only once avail_in is 0; false means no more
// input came.
bool CompressedFileReader::Refill() {
  Buffer input(inputBytes, sizeof inputBytes);
  reader >> input;
  stream.next_in = inputBytes;
  stream.avail_in = static_cast<uInt>(input.WrittenLength());
  return stream.avail_in > 0;
}

size_t CompressedFileReader::Inflate(unsigned char* into, size_t room, bool whole) {
  if (!inflating) throw FormatError();
  size_t delivered = 0;
  while (delivered < room && !streamEnded) {
    if (stream.avail_in == 0 && !Refill()) throw UnexpectedEndOfCompressedFile();
    size_t want = room - delivered;
    stream.next_out = into + delivered;
    stream.avail_out = want > UINT_MAX ? UINT_MAX : static_cast<uInt>(want);
    uInt offered = stream.avail_out;
    int result = inflate(&stream, Z_SYNC_FLUSH);
    // zlib lowers avail_out by what it wrote: 100 offered and 40 left means 60 delivered.
    delivered += offered - stream.avail_out;
    if (result == Z_STREAM_END) {
      streamEnded = true;
      // The stream must end exactly at the end of the file.
      if (stream.avail_in > 0 || reader.Unfinished()) throw FormatError();
    } else if (result != Z_OK) {
      throw FormatError();
    }
  }
  if (whole && delivered < room) throw UnexpectedEndOfCompressedFile();
  return delivered;
}

CompressedFileReader& CompressedFileReader::operator>>(Data range) {
  if (range.IsEmpty()) return *this;
  if (compressed)
    Inflate(range.Start(), range.Length(), true);
  else
    reader >> range;
  checksum.Receive(range);
  return *this;
}

CompressedFileReader& CompressedFileReader::operator>>(Buffer& buffer) {
  // Taken before the cursor moves, so the checksum starts at the first new byte.
  unsigned char* from = buffer.Current();
  size_t delivered;
  if (compressed) {
    delivered = Inflate(from, buffer.Room(), false);
    buffer.Advance(delivered);
  } else {
    size_t before = buffer.WrittenLength();
    reader >> buffer;  // advances the cursor itself
    delivered = buffer.WrittenLength() - before;
  }
  checksum.Receive(ConstData(from, delivered));
  return *this;
}

bool CompressedFileReader::Unfinished() const {
  if (path == nullptr) return false;
  // Inflation may hold decompressed bytes after the last input byte was taken, so
  // the compressed form is finished only when the stream has reported its end.
  return compressed ? !streamEnded : reader.Unfinished();
}

void CompressedFileReader::VerifyContent() {
  // The sum covers what went through the checksum since Start, bytes given to CalcCrc included, so
  // extra bytes change it too.
  if (Unfinished() || checksum.GetSum() != storedCRC) throw FormatError();
}
