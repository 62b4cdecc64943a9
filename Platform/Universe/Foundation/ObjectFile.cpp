/*
 * Opens a regular file, checks its ELF header and copies out one section found by name. ELF::Open
 * has to succeed before FindSection, because it sets the class, byte order and table fields on
 * which Field and SectionPlace depend. File content is read through ReadAt, which refuses ranges
 * beyond the length recorded at opening. A successful FindSection closes the descriptor, so
 * another search needs another Open, while the section bytes stay with the object.
 */
#include "Platform/Universe/Foundation/ObjectFile.h"

#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Basics/RetrySystemCalls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// ELF layout: identification bytes, then the class-dependent header and section
// header fields.
constexpr unsigned cIdentSize = 16;
constexpr unsigned cClassByte = 4;
constexpr unsigned cDataByte = 5;
constexpr unsigned cVersionByte = 6;

// Byte positions and widths for one ELF class. Those up to nameIndexAt count from the start of the
// file header, the section ones from the start of a section header entry; placeWidth serves both
// the section's offset and its size.
struct Layout {
  unsigned headerSize;
  unsigned tableOffsetAt, tableOffsetWidth;
  unsigned entrySizeAt, countAt, nameIndexAt;
  unsigned minimumEntrySize;
  unsigned sectionOffsetAt, sectionSizeAt, placeWidth;
};

constexpr Layout cLayout32{52, 32, 4, 46, 48, 50, 40, 16, 20, 4};
constexpr Layout cLayout64{64, 40, 8, 58, 60, 62, 64, 24, 32, 8};

}  // namespace

ObjectFile::~ObjectFile() { Close(); }

void ObjectFile::Open(const char* path) {
  if (IsOpen() || path == nullptr) throw ResourceError();
  UniqueFd fd(RETRY_open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) throw ResourceError();
  struct stat status;
  // Only a regular file has a size that can bound later reads. The descriptor stays local until
  // these checks pass, so a failure leaves the object unopened.
  if (fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) throw ResourceError();
  file = std::move(fd);
  fileLength = static_cast<uint64_t>(status.st_size);
}

void ObjectFile::Close() { file.Reset(); }

bool ObjectFile::InFile(uint64_t offset, uint64_t length) const {
  // Subtracting avoids the wrap that offset + length could suffer, and the first test keeps the
  // subtraction from going below zero. With a 100-byte file, offset 90 and length 20 fail because
  // 20 > 10.
  return offset <= fileLength && length <= fileLength - offset;
}

void ObjectFile::ReadAt(uint64_t offset, unsigned char* bytes, uint64_t length) const {
  if (!IsOpen() || !InFile(offset, length)) throw ResourceError();
  while (length > 0) {
    ssize_t count = ::pread(file.Get(), bytes, length, static_cast<off_t>(offset));
    if (count == -1 && errno == EINTR) continue;
    // A count of 0 means the file ended early, for instance because it shrank after opening;
    // without this test the loop would never finish. Shorter positive counts just continue from
    // where they stopped.
    if (count <= 0) throw ResourceError();
    bytes += count;
    offset += static_cast<uint64_t>(count);
    length -= static_cast<uint64_t>(count);
  }
}

uint64_t ELF::Field(const unsigned char* at, unsigned width) const {
  switch (width) {
    case 2:
      return bigEndian ? ReadBigEndian16(at) : ReadLittleEndian16(at);
    case 4:
      return bigEndian ? ReadBigEndian32(at) : ReadLittleEndian32(at);
    default:
      return bigEndian ? ReadBigEndian64(at) : ReadLittleEndian64(at);
  }
}

void ELF::Open(const char* path) {
  ObjectFile::Open(path);

  unsigned char header[64];
  // The identification bytes are laid out alike in both classes, so they are read first; only then
  // is it known whether the full header takes 52 or 64 bytes.
  ReadAt(0, header, cIdentSize);
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') throw ResourceError();
  if (header[cClassByte] != 1 && header[cClassByte] != 2) throw ResourceError();
  if (header[cDataByte] != 1 && header[cDataByte] != 2) throw ResourceError();
  if (header[cVersionByte] == 0) throw ResourceError();
  wide = header[cClassByte] == 2;
  bigEndian = header[cDataByte] == 2;

  const Layout& layout = wide ? cLayout64 : cLayout32;
  ReadAt(0, header, layout.headerSize);
  sectionHeaderOffset = Field(header + layout.tableOffsetAt, layout.tableOffsetWidth);
  sectionHeaderSize = static_cast<uint16_t>(Field(header + layout.entrySizeAt, 2));
  sectionCount = static_cast<uint16_t>(Field(header + layout.countAt, 2));
  sectionNameIndex = static_cast<uint16_t>(Field(header + layout.nameIndexAt, 2));
  // With both caps, the section header table takes at most 100 * 100 = 10000 bytes.
  if (sectionHeaderSize > cMaxSectionHeaderSize || sectionCount > cMaxSectionCount) throw ResourceError();
}

void ELF::SectionPlace(const unsigned char* entry, uint64_t& offset, uint64_t& size) const {
  const Layout& layout = wide ? cLayout64 : cLayout32;
  offset = Field(entry + layout.sectionOffsetAt, layout.placeWidth);
  size = Field(entry + layout.sectionSizeAt, layout.placeWidth);
}

const unsigned char* ELF::FindSection(const char* name) {
  const Layout& layout = wide ? cLayout64 : cLayout32;
  if (!IsOpen() || name == nullptr || sectionHeaderOffset == 0 || sectionCount == 0 || sectionHeaderSize == 0)
    throw ResourceError();
  // An entry too small for the fields read below, or a name table outside the
  // table, is a malformed file.
  if (sectionHeaderSize < layout.minimumEntrySize || sectionNameIndex >= sectionCount) throw ResourceError();

  uint64_t tableSize = uint64_t(sectionCount) * sectionHeaderSize;
  sectionHeaders.reset(new unsigned char[tableSize]);
  ReadAt(sectionHeaderOffset, sectionHeaders.get(), tableSize);

  uint64_t namesOffset, namesSize;
  SectionPlace(sectionHeaders.get() + uint64_t(sectionNameIndex) * sectionHeaderSize, namesOffset, namesSize);
  // Checking the range before allocating keeps the buffer no larger than the file itself.
  if (namesSize == 0 || !InFile(namesOffset, namesSize)) throw ResourceError();
  sectionNames.reset(new unsigned char[namesSize]);
  sectionNamesSize = namesSize;
  ReadAt(namesOffset, sectionNames.get(), namesSize);

  const size_t wantedLength = std::strlen(name);
  for (unsigned index = 0; index < sectionCount; ++index) {
    const unsigned char* entry = sectionHeaders.get() + uint64_t(index) * sectionHeaderSize;
    // The name offset is the first four-byte field of an entry in both classes, so it needs no
    // Layout member.
    uint64_t nameOffset = Field(entry, 4);
    if (nameOffset >= sectionNamesSize) throw ResourceError();
    const unsigned char* found = sectionNames.get() + nameOffset;
    const void* terminator = std::memchr(found, 0, sectionNamesSize - nameOffset);
    if (terminator == nullptr)  // the name runs off the table
      throw ResourceError();
    size_t foundLength = static_cast<const unsigned char*>(terminator) - found;
    // Comparing lengths first makes the match exact: a search for ".text" passes over ".text.hot".
    if (foundLength != wantedLength || std::memcmp(found, name, wantedLength) != 0) continue;

    uint64_t offset, size;
    SectionPlace(entry, offset, size);
    // The upper limit keeps the cast to the 32-bit sectionSize lossless. An empty section counts
    // as a failure, and the search does not go on to a later one of the same name.
    if (size == 0 || size > UINT32_MAX || !InFile(offset, size)) throw ResourceError();
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    ReadAt(offset, bytes.get(), size);
    Close();
    sectionData = std::move(bytes);
    sectionSize = static_cast<uint32_t>(size);
    return sectionData.get();
  }
  throw ResourceError();
}
