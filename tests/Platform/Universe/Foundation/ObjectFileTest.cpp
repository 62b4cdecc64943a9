/*
 * Opens libraries with ELF and looks up the version section, first in an intact fixture and then
 * in copies that are each damaged in one way. Examine finds where the fields lie in the intact
 * bytes, each case changes a fresh copy at those places, and Refused turns the outcome into a
 * bool. A ResourceError is the one exception that counts as a refusal; another kind would fail the
 * test.
 */
#include "Platform/Universe/Foundation/ObjectFile.h"

#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Foundation/VersionResource.h"
#include "VersionFixtures.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using test_support::ReadWholeFile;
using test_support::ScratchFolder;
using test_support::WriteWholeFile;

namespace {

// Runs both steps, so a file may be turned down either in Open or in FindSection.
bool Refused(const std::string& path) {
  try {
    ELF file;
    file.Open(path.c_str());
    file.FindSection(cVersionSectionName);
    return false;
  } catch (const ResourceError&) {
    return true;
  }
}

// The places in a native (64-bit little-endian) library that the corruptions hit.
struct Layout {
  size_t tableOffset, entrySize, count, namesIndex;
  // File offset of a section header: with the table at 1000 and entries of 64 bytes, entry 2
  // starts at 1128.
  size_t Entry(size_t index) const { return tableOffset + index * entrySize; }
  size_t namesOffset, namesSize, versionIndex;
};

// Expects an intact ELF64 file, since it follows the offsets it reads as they are. In the file
// header, 40 is the place of the section table's offset, and 58, 60 and 62 give its entry size,
// entry count and the index of the name table. Within an entry, 24 holds the section's file offset
// and 32 its size.
Layout Examine(const std::string& bytes) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
  // Zeroed so that versionIndex stays 0 when no name matches. ELF reserves entry 0 for the null
  // section, so 0 can stand for "not found".
  Layout l{};
  l.tableOffset = ReadLittleEndian64(b + 40);
  l.entrySize = ReadLittleEndian16(b + 58);
  l.count = ReadLittleEndian16(b + 60);
  l.namesIndex = ReadLittleEndian16(b + 62);
  l.namesOffset = ReadLittleEndian64(b + l.Entry(l.namesIndex) + 24);
  l.namesSize = ReadLittleEndian64(b + l.Entry(l.namesIndex) + 32);
  for (size_t i = 0; i < l.count; ++i) {
    uint32_t name = ReadLittleEndian32(b + l.Entry(i));
    if (std::strcmp(bytes.c_str() + l.namesOffset + name, cVersionSectionName) == 0) l.versionIndex = i;
  }
  return l;
}

unsigned char* At(std::string& bytes, size_t offset) { return reinterpret_cast<unsigned char*>(&bytes[offset]); }

}  // namespace

TEST(ObjectFile, ReadsTheSectionOfANativeLibrary) {
  ELF file;
  file.Open(VERSION_FIXTURE_FULL);
  const unsigned char* bytes = file.FindSection(cVersionSectionName);
  ASSERT_GT(file.SectionSize(), 8u);
  // The 16 bytes are two texts of seven characters, each with its NUL: key and value follow each
  // other without padding.
  EXPECT_EQ(std::memcmp(bytes,
                        "Version\0"
                        "2.3.4.5",
                        16),
            0);
}

// An ELF object serves one file; even the same path is refused the second time.
TEST(ObjectFile, RefusesAFileOpenedTwice) {
  ELF file;
  file.Open(VERSION_FIXTURE_FULL);
  EXPECT_THROW(file.Open(VERSION_FIXTURE_FULL), ResourceError);
}

TEST(ObjectFile, RefusesMalformedFilesWithoutReadingOutOfBounds) {
  ScratchFolder folder;
  const std::string original = ReadWholeFile(VERSION_FIXTURE_FULL);
  const Layout l = Examine(original);
  ASSERT_GT(l.versionIndex, 0u);

  // Several values sit just past a limit: 101 where 100 is allowed, or l.count as an index when
  // the last entry is l.count - 1. Offsets such as b.size() - 8 lie inside the file while the data
  // they announce runs out of it, so checking the start alone would not do.
  struct Case {
    const char* name;
    std::function<void(std::string&)> corrupt;
  } cases[] = {
      {"short header", [](std::string& b) { b.resize(40); }},
      {"cut before the section table", [&](std::string& b) { b.resize(l.tableOffset + l.entrySize); }},
      {"not ELF", [](std::string& b) { b[1] = 'X'; }},
      {"unknown class", [](std::string& b) { b[4] = 3; }},
      {"unknown byte order", [](std::string& b) { b[5] = 0; }},
      {"version byte 0", [](std::string& b) { b[6] = 0; }},
      {"more than 100 sections", [](std::string& b) { WriteLittleEndian16(At(b, 60), 101); }},
      {"no sections", [](std::string& b) { WriteLittleEndian16(At(b, 60), 0); }},
      {"entry size above 100", [](std::string& b) { WriteLittleEndian16(At(b, 58), 101); }},
      {"entry size too small", [](std::string& b) { WriteLittleEndian16(At(b, 58), 20); }},
      {"no table offset", [](std::string& b) { WriteLittleEndian64(At(b, 40), 0); }},
      {"table beyond the file", [](std::string& b) { WriteLittleEndian64(At(b, 40), b.size() - 8); }},
      {"name table index out of range",
       [&](std::string& b) { WriteLittleEndian16(At(b, 62), static_cast<uint16_t>(l.count)); }},
      {"name table beyond the file",
       [&](std::string& b) { WriteLittleEndian64(At(b, l.Entry(l.namesIndex) + 32), uint64_t(1) << 40); }},
      {"name offset beyond the name table",
       [&](std::string& b) {
         // Offsets into the name table end at namesSize - 1, so this is the first one outside.
         WriteLittleEndian32(At(b, l.Entry(l.versionIndex)), static_cast<uint32_t>(l.namesSize));
       }},
      {"name running off the name table",
       [&](std::string& b) {
         // Overwrites the NUL that closes the table's last name and starts the section's name on
         // that byte, so looking for the name's end would leave the table.
         b[l.namesOffset + l.namesSize - 1] = 'x';
         WriteLittleEndian32(At(b, l.Entry(l.versionIndex)), static_cast<uint32_t>(l.namesSize - 1));
       }},
      {"section beyond the file",
       [&](std::string& b) { WriteLittleEndian64(At(b, l.Entry(l.versionIndex) + 24), b.size() - 4); }},
      {"section size beyond 32 bits",
       [&](std::string& b) { WriteLittleEndian64(At(b, l.Entry(l.versionIndex) + 32), uint64_t(1) << 33); }},
      {"empty section", [&](std::string& b) { WriteLittleEndian64(At(b, l.Entry(l.versionIndex) + 32), 0); }},
  };
  for (const Case& c : cases) {
    std::string bytes = original;
    c.corrupt(bytes);
    std::string path = folder / "corrupt.so";
    WriteWholeFile(path, bytes);
    EXPECT_TRUE(Refused(path)) << c.name;
  }
}

TEST(ObjectFile, RefusesFilesWithoutAVersionSection) {
  ScratchFolder folder;
  std::string stripped = folder / "stripped.so";
  // objcopy leaves a valid library that lacks just this section, so the refusal has to come from
  // the lookup.
  ASSERT_EQ(
      std::system(
          ("objcopy --remove-section VersionStringResource '" VERSION_FIXTURE_FULL "' '" + stripped + "'").c_str()),
      0);
  EXPECT_TRUE(Refused(stripped));

  std::string text = folder / "text.so";
  WriteWholeFile(text, "not an object file at all\n");
  EXPECT_TRUE(Refused(text));
  WriteWholeFile(folder / "empty.so", "");
  EXPECT_TRUE(Refused(folder / "empty.so"));
  EXPECT_TRUE(Refused("/nonexistent/lib.so"));
  // Linux lets a directory be opened for reading but fails the read, and that must also come out
  // as a ResourceError.
  EXPECT_TRUE(Refused("/tmp"));
}
