#include "Platform/Universe/Foundation/VersionResource.h"

#include "Platform/Universe/Foundation/ObjectFile.h"

#include <cstring>

namespace {

// Length of the text at offset up to its NUL; a text with no NUL before the end of
// the section measures 0 (and is not found as a NUL-terminated text).
uint32_t TextLength(const unsigned char* section, uint32_t size, uint32_t offset, bool& terminated) {
  const void* nul = std::memchr(section + offset, 0, size - offset);
  terminated = nul != nullptr;
  return terminated ? static_cast<uint32_t>(static_cast<const unsigned char*>(nul) - (section + offset)) : 0;
}

}  // namespace

void GetResourceProperty(const char* path, const char* key, unsigned keyLength, char* value, unsigned valueSize) {
  if (path == nullptr || key == nullptr || value == nullptr || valueSize == 0) throw ResourceError();

  ELF file;
  file.Open(path);
  const unsigned char* section = file.FindSection(cVersionSectionName);
  const uint32_t size = file.SectionSize();

  uint32_t at = 0;
  while (at < size) {
    bool terminated;
    uint32_t length = TextLength(section, size, at, terminated);
    if (length == 0)  // the empty key ends the table
      throw ResourceError();
    uint32_t valueAt = at + length + 1;
    if (valueAt >= size) throw ResourceError();
    uint32_t valueLength = TextLength(section, size, valueAt, terminated);
    if (length == keyLength && std::memcmp(section + at, key, keyLength) == 0) {
      if (!terminated) throw ResourceError();
      if (valueLength >= valueSize) throw ResourceError();
      std::memcpy(value, section + valueAt, valueLength + 1);
      return;
    }
    if (!terminated) throw ResourceError();
    at = valueAt + valueLength + 1;
  }
  throw ResourceError();
}
