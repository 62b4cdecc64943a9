// ObjectFile: reads one named section out of an object file on disk without loading
// it. ELF reads both classes (32-bit and 64-bit) in either byte order. Every offset,
// size, count and index taken from the file is checked against the file before it
// is used; a malformed file is refused with ResourceError. The object owns the
// copies it reads; the bytes FindSection returns live as long as the object.
#pragma once

#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Foundation/ResourceError.h"

#include <cstdint>
#include <memory>

class ObjectFile {
public:
  ObjectFile() = default;
  virtual ~ObjectFile();
  // Opens the file for reading; a file already open or a failure: ResourceError.
  virtual void Open(const char* path);
  // The bytes of the first section of that name; closes the file.
  virtual const unsigned char* FindSection(const char* name) = 0;
  uint32_t SectionSize() const { return sectionSize; }

  ObjectFile(const ObjectFile&) = delete;
  ObjectFile& operator=(const ObjectFile&) = delete;

protected:
  // Reads exactly length bytes at offset; anything outside the file: ResourceError.
  void ReadAt(uint64_t offset, unsigned char* bytes, uint64_t length) const;
  // Whether [offset, offset + length) lies inside the file; cannot overflow.
  bool InFile(uint64_t offset, uint64_t length) const;
  bool IsOpen() const { return file.IsOpen(); }
  void Close();

  UniqueFd file;
  uint64_t fileLength = 0;
  std::unique_ptr<unsigned char[]> sectionData;
  uint32_t sectionSize = 0;
};

class ELF : public ObjectFile {
public:
  static constexpr unsigned cMaxSectionCount = 100;       // section headers
  static constexpr unsigned cMaxSectionHeaderSize = 100;  // bytes per header entry

  void Open(const char* path) override;
  const unsigned char* FindSection(const char* name) override;

private:
  uint64_t Field(const unsigned char* at, unsigned width) const;
  // Offset and size of the section whose header entry starts at entry.
  void SectionPlace(const unsigned char* entry, uint64_t& offset, uint64_t& size) const;

  bool bigEndian = false;
  bool wide = false;  // 64-bit class
  std::unique_ptr<unsigned char[]> sectionHeaders;
  std::unique_ptr<unsigned char[]> sectionNames;
  uint64_t sectionNamesSize = 0;
  uint64_t sectionHeaderOffset = 0;
  uint16_t sectionNameIndex = 0;
  uint16_t sectionCount = 0;
  uint16_t sectionHeaderSize = 0;
};
